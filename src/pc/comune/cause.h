// Why a system call failed, in a few words of plain-ASCII Italian, for the
// messages of both programs: one set of words for every errno a file call
// can give.
#ifndef QUORVEX_PC_COMUNE_CAUSE_H
#define QUORVEX_PC_COMUNE_CAUSE_H

namespace pc {

// The words for err, or 0 when there are none for it.  ENOENT is left to
// the caller: a missing file and a missing folder read differently.
const char *parole_della_causa(int err);

}  // namespace pc

#endif
