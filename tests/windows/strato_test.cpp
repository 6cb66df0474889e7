// The Windows layer's own rules, under Wine: the command line split as the
// C runtime splits it, UTF-16 names carried through UTF-8, key events to
// PC codes (the PC's table itself is tastipc_test.cpp's), and the file
// calls on real Win32 files.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aiuti.h"
#include "pc.h"
#include "riga.h"
#include "tastipc.h"
#include "tasto.h"

namespace {

namespace fs = std::filesystem;

// The table is read as raw line against expected words, the program's name being the first word.
// It fixes what blanks, quotes and backslashes each do, so a change to dividi must keep every row.
TEST(WindowsLayer, TheCommandLineSplitsAsTheCRuntimeSplitsIt)
{
    struct Caso {
        std::u16string riga;
        std::vector<std::u16string> parole;
    };
    // Backslashes count only in front of a quote: each pair gives one, and an odd one left over
    // makes the quote literal. So `a\\"b c"` gives `a\b c`, the quote opening a stretch that keeps
    // its blank, `a\\\"b` gives `a\"b`, and four backslashes with no quote after them stay four.
    // Inside quotes a doubled quote is one literal quote, an empty pair is still a word, and a
    // quote never closed runs to the end of the line.
    const Caso casi[] = {
        {u"q.exe", {u"q.exe"}},
        {u"q.exe a b", {u"q.exe", u"a", u"b"}},
        {u"q.exe \t a\t\tb  ", {u"q.exe", u"a", u"b"}},
        {u"\"C:\\Program Files\\q.exe\" a", {u"C:\\Program Files\\q.exe", u"a"}},
        {u"C:\\q\\q.exe x", {u"C:\\q\\q.exe", u"x"}},
        {u"q \"a b\" c", {u"q", u"a b", u"c"}},
        {u"q a\"b c\"d", {u"q", u"ab cd"}},
        {u"q C:\\dir\\file", {u"q", u"C:\\dir\\file"}},
        {u"q a\\\"b", {u"q", u"a\"b"}},
        {u"q a\\\\\"b c\"", {u"q", u"a\\b c"}},
        {u"q a\\\\\\\"b", {u"q", u"a\\\"b"}},
        {u"q \"C:\\dir\\\\\" x", {u"q", u"C:\\dir\\", u"x"}},
        {u"q \"a\"\"b\"", {u"q", u"a\"b"}},
        {u"q \"\" x", {u"q", u"", u"x"}},
        {u"q \"unterminated arg", {u"q", u"unterminated arg"}},
        {u"q \\\\\\\\", {u"q", u"\\\\\\\\"}},
    };
    for (const Caso &c : casi) {
        EXPECT_EQ(pc::riga::dividi(c.riga), c.parole)
            << pc::riga::in_utf8(c.riga);
    }
}

TEST(WindowsLayer, NamesGoThroughUtf8Unchanged)
{
    // The last two names hold half a surrogate pair each, a high one between letters and a low one
    // alone. in_utf8 has to give them bytes of their own: a replacement character would lose which
    // half it was, and the name could not be rebuilt.
    const std::u16string nomi[] = {
        u"plain.dat", u"caff\u00e8 \u20ac.dat", u"\U0001F600.dat",
        // A lone surrogate is a legal Windows name, and not UTF-16.
        std::u16string{u'a', char16_t(0xD800), u'b'}, std::u16string{char16_t(0xDC01)}};
    for (const std::u16string &n : nomi)
        EXPECT_EQ(pc::riga::da_utf8(pc::riga::in_utf8(n)), n);
    // The round trip alone would pass with any reversible encoding, so the bytes are fixed here.
    // The character above U+FFFF takes one sequence of four bytes, not three for each of its two
    // surrogates.
    EXPECT_EQ(pc::riga::in_utf8(u"\u00e8\U0001F600"), "\xc3\xa8\xf0\x9f\x98\x80");
    // Bytes that are not UTF-8 stand for themselves.
    EXPECT_EQ(pc::riga::da_utf8("a\xe8z"), (std::u16string{u'a', char16_t(0xe8), u'z'}));
}

TEST(WindowsLayer, KeyEventsBecomeThePcCodes)
{
    struct Caso {
        const char *tasto;
        // Filled by position in the table: pressed, virtual key, scan code, character, then the
        // flags for Alt, an extended key, Shift and Ctrl. Flags left out are false.
        pc::tasto::Evento e;
        // Empty when the event gives no key at all, one value for a character or control key, two
        // for an extended key: 0, then its code.
        std::vector<int> codici;
    };
    // A character goes by its place in code page 437: U+00E9 gives 0x82, while the euro has no
    // place there and gives nothing. Without one, the scan code and the modifiers decide: End is
    // 0x4F, so 0 and 79 plain, but 0 and 159 with Alt. Alt with End shows why the extended flag
    // matters: the pad's key has the same virtual key and scan code, and is then a digit of an
    // Alt-code.
    const Caso casi[] = {
        {"Enter", {true, VK_RETURN, 0x1C, u'\r'}, {13}},
        {"Escape", {true, VK_ESCAPE, 0x01, 0x1B}, {27}},
        {"Escape without its character", {true, VK_ESCAPE, 0x01, 0}, {27}},
        {"Escape by its scan code alone", {true, 0, 0x01, 0}, {27}},
        {"Backspace", {true, VK_BACK, 0x0E, 0x08}, {8}},
        {"Ctrl-A", {true, 'A', 0x1E, 0x01}, {1}},
        // Windows' end of a text typed at cmd's prompt, but at ours a key.
        {"Ctrl-Z", {true, 'Z', 0x2C, 0x1A, false, false, false, true}, {26}},
        {"a", {true, 'A', 0x1E, u'a'}, {'a'}},
        {"e grave", {true, 0xDE, 0x28, u'\u00e8'}, {0x8A}},
        {"box drawing", {true, 0, 0, u'\u2588'}, {0xDB}},
        {"euro: not in code page 437", {true, 'E', 0x12, u'\u20ac'}, {}},
        {"Home", {true, VK_HOME, 0x47, 0}, {0, 71}},
        {"End", {true, VK_END, 0x4F, 0}, {0, 79}},
        {"Up", {true, VK_UP, 0x48, 0}, {0, 72}},
        {"F1", {true, VK_F1, 0x3B, 0}, {0, 59}},
        {"Shift alone", {true, VK_SHIFT, 0x2A, 0}, {}},
        {"Alt alone", {true, VK_MENU, 0x38, 0}, {}},
        {"Ctrl alone", {true, VK_CONTROL, 0x1D, 0}, {}},
        {"a released", {false, 'A', 0x1E, u'a'}, {}},
        {"Home released", {false, VK_HOME, 0x47, 0}, {}},
        // Alt held, 1 3 0 on the numeric pad: the digits are no key, the
        // release of Alt brings the character.
        {"Alt-code digit", {true, VK_NUMPAD1, 0x4F, 0, true}, {}},
        {"Alt-code digit, Num Lock off", {true, VK_END, 0x4F, 0, true}, {}},
        {"Alt-code result", {false, VK_MENU, 0x38, u'\u00e9', true}, {0x82}},
        {"Alt and End of the editing keys: no Alt-code digit", {true, VK_END, 0x4F, 0, true, true}, {0, 159}},
        {"Alt and Home on the pad, Num Lock off, without Alt", {true, VK_HOME, 0x47, 0, false}, {0, 71}},
        // With a modifier, the PC's own codes; Shift alone leaves the
        // grey keys as they are.
        {"Shift-F1", {true, VK_F1, 0x3B, 0, false, false, true}, {0, 84}},
        {"Ctrl-F10", {true, VK_F10, 0x44, 0, false, false, false, true}, {0, 103}},
        {"Alt-F4", {true, VK_F4, 0x3E, 0, true}, {0, 107}},
        {"F11", {true, VK_F11, 0x57, 0}, {0, 133}},
        {"F12", {true, VK_F12, 0x58, 0}, {0, 134}},
        {"Shift-F12", {true, VK_F12, 0x58, 0, false, false, true}, {0, 136}},
        {"Alt-F11", {true, VK_F11, 0x57, 0, true}, {0, 139}},
        {"Ctrl-Up", {true, VK_UP, 0x48, 0, false, true, false, true}, {0, 141}},
        {"Alt-Left", {true, VK_LEFT, 0x4B, 0, true, true}, {0, 155}},
        {"Shift-Delete", {true, VK_DELETE, 0x53, 0, false, true, true}, {0, 83}},
        {"Ctrl-Page Down", {true, VK_NEXT, 0x51, 0, false, true, false, true}, {0, 118}},
        {"Alt-a", {true, 'A', 0x1E, u'a', true}, {0, 30}},
        {"Alt-Shift-A", {true, 'A', 0x1E, u'A', true, false, true}, {0, 30}},
        {"Alt-1", {true, '1', 0x02, u'1', true}, {0, 120}},
        {"Alt-=", {true, VK_OEM_PLUS, 0x0D, u'=', true}, {0, 131}},
        {"Alt-/", {true, VK_OEM_2, 0x35, u'/', true}, {0, 53}},
        {"Alt-Enter", {true, VK_RETURN, 0x1C, u'\r', true}, {0, 28}},
        {"Alt-Backspace", {true, VK_BACK, 0x0E, 0x08, true}, {0, 14}},
        {"Shift-Tab", {true, VK_TAB, 0x0F, u'\t', false, false, true}, {0, 15}},
        {"Ctrl-Tab", {true, VK_TAB, 0x0F, u'\t', false, false, false, true}, {0, 148}},
        {"Alt-]: the PC's 0 and 27 would stop a copy", {true, VK_OEM_6, 0x1B, u']', true}, {']'}},
        {"Alt-Escape", {true, VK_ESCAPE, 0x01, 0x1B, true}, {27}},
        // AltGr is Alt with Ctrl: its character, as on an Italian keyboard.
        {"AltGr-\u00f2: @", {true, VK_OEM_3, 0x27, u'@', true, false, false, true}, {'@'}},
        {"AltGr-\u00e8: [", {true, VK_OEM_1, 0x1A, u'[', true, false, false, true}, {'['}},
        {"Alt-code result with Shift", {false, VK_MENU, 0x38, u'\u00e9', true, false, true}, {0x82}},
    };
    for (const Caso &c : casi) {
        // Filled with -1, which is no code, so that a slot counted in the result but never written
        // shows up in the comparison.
        int codici[2] = {-1, -1};
        const int n = pc::tasto::codici(c.e, codici);
        EXPECT_EQ(std::vector<int>(codici, codici + n), c.codici) << c.tasto;
    }
}

// Every key of the PC's table, by the scan code Windows reports, gives the
// table's code for the modifiers held: the keys without a character with
// any of them, the character keys with Alt.
TEST(WindowsLayer, EveryKeyOfThePcTableGivesItsCode)
{
    // Counts the combinations really compared, so that a table grown shorter, or a predicate that
    // accepts nothing, cannot let the loops pass without testing.
    int provati = 0;
    for (const pc::tastipc::Tasto &t : pc::tastipc::tasti) {
        // The three low bits run through every set of modifiers: 5, for instance, is Alt with
        // Shift and no Ctrl.
        for (int bit = 0; bit < 8; ++bit) {
            const bool alt = bit & 4, ctrl = bit & 2, maiuscole = bit & 1;
            // The virtual key is 0, so the code must be found from the scan code alone.
            pc::tasto::Evento e{true, 0, t.scansione};
            e.alt = alt;
            e.ctrl = ctrl;
            e.maiuscole = maiuscole;
            std::vector<int> atteso;
            if (pc::tastipc::senza_carattere(t)) {
                // Without this flag the same scan codes with Alt held would be digits of an
                // Alt-code typed on the pad, and would give no key.
                e.esteso = t.scansione >= 0x47 && t.scansione <= 0x53;  // the grey keys
                atteso = {0, t.codici[pc::tastipc::colonna(alt, ctrl, maiuscole)]};
            } else if (pc::tastipc::di_carattere(t) && alt && !ctrl) {
                // The same letter stands for every key, so the expected code cannot come from the
                // character. Shift changes only its case: the code is taken from the Alt column
                // either way.
                e.carattere = maiuscole ? u'X' : u'x';
                atteso = {0, t.codici[pc::tastipc::con_alt]};
            } else {
                // Character keys without Alt, or with AltGr, have no code to look up in the table
                // here, and are not counted.
                continue;
            }
            int codici[2] = {-1, -1};
            const int n = pc::tasto::codici(e, codici);
            EXPECT_EQ(std::vector<int>(codici, codici + n), atteso) << t.nome << " " << bit;
            ++provati;
        }
    }
    // 22 keys without a character under all 8 sets of modifiers, and 46 character keys with Alt,
    // with and without Shift: 176 + 92 = 268. A key added to the table or taken from it changes
    // this sum.
    EXPECT_EQ(provati, 22 * 8 + 46 * 2);
}

// Gives a path as the UTF-8 that the file calls take. wchar_t has 16 bits on Windows, so the units
// are copied one for one and surrogate pairs stay whole.
std::string utf8(const fs::path &p)
{
    const std::wstring w = p.wstring();
    return pc::riga::in_utf8(std::u16string(w.begin(), w.end()));
}

TEST(WindowsLayer, FindfirstFindsOrdinaryFilesByTheirLiteralName)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "a.dat", "12345");
    fs::create_directory(d / "cartella");
    ffblk f{};
    ASSERT_EQ(findfirst((d / "a.dat").c_str(), &f, FA_NORMALE), 0);
    EXPECT_EQ(f.ff_fsize, 5u);
    // As patterns, `*.dat` and `a.d?t` would both match the a.dat made above, so their failure
    // shows that wildcards are taken as plain characters. A folder, a missing file and the device
    // names are refused too.
    for (const std::string &nome : {d / "cartella", d / "*.dat", d / "a.d?t", d / "manca.dat",
                                    std::string("NUL"), std::string("CON")})
        EXPECT_NE(findfirst(nome.c_str(), &f, FA_NORMALE), 0) << nome;
}

// Attribute 0 finds no hidden or system file, as on DOS; read-only and
// archived files are ordinary.
TEST(WindowsLayer, FindfirstFindsNoHiddenOrSystemFile)
{
    aiuti::Cartella d;
    struct Caso {
        const char *nome;
        DWORD attributi;
        bool trovato;
    };
    // Hidden or system is enough to exclude a file whatever else is set: the row with all three
    // attributes is not found, though read-only alone is.
    const Caso casi[] = {
        {"normale.dat", FILE_ATTRIBUTE_NORMAL, true},
        {"archivio.dat", FILE_ATTRIBUTE_ARCHIVE, true},
        {"sola.dat", FILE_ATTRIBUTE_READONLY, true},
        {"nascosto.dat", FILE_ATTRIBUTE_HIDDEN, false},
        {"sistema.dat", FILE_ATTRIBUTE_SYSTEM, false},
        {"tutti.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY, false},
        // Wine lists such a name as hidden; the file itself is not.
        {".punto.dat", FILE_ATTRIBUTE_NORMAL, true},
    };
    for (const Caso &c : casi) {
        const std::string nome = d / c.nome;
        // Written before its attributes are set, since a read-only file could not be opened for
        // writing.
        aiuti::scrivi(nome, "123");
        ASSERT_NE(SetFileAttributesW(fs::path(nome).wstring().c_str(), c.attributi), 0) << c.nome;
        ffblk f{};
        EXPECT_EQ(findfirst(nome.c_str(), &f, FA_NORMALE) == 0, c.trovato) << c.nome;
        // Back to normal so that the file can be removed with its folder: Windows does not delete
        // a read-only file.
        SetFileAttributesW(fs::path(nome).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(WindowsLayer, SizesPast4GiB)
{
    aiuti::Cartella d;
    const std::string nome = d / "grande.dat";
    // 4831838208, past what 32 bits hold: a size cut to 32 bits would come out as 536870913
    // instead of 4831838209.
    const long long lontano = (9LL << 30) / 2;  // 4.5 GiB
    {
        // Writing one byte after a seek past the end extends the file up to it, with no need to
        // write what lies before. The block closes the stream, so the whole size is there when
        // findfirst looks.
        std::ofstream f(nome, std::ios::binary);
        f.seekp(lontano);
        f.put('Z');
    }
    ffblk f{};
    ASSERT_EQ(findfirst(nome.c_str(), &f, FA_NORMALE), 0);
    EXPECT_EQ(f.ff_fsize, static_cast<unsigned long long>(lontano + 1));
    int h = -1;
    ASSERT_EQ(dos_open(nome.c_str(), &h), 0);
    // The size by name and the size through a handle are asked of different calls, and each must
    // keep its upper half.
    long long n = -1;
    ASSERT_EQ(dos_lunghezza(h, &n), 0);
    EXPECT_EQ(n, lontano + 1);
    ASSERT_EQ(dos_close(h), 0);
}

TEST(WindowsLayer, TheCopyPutsEachCorrectionInItsPlace)
{
    aiuti::Cartella d;
    std::mt19937 rng(13);
    // 3146505 bytes from a fixed seed, so that a failure can be repeated. The odd 777 keeps the
    // end off any round boundary.
    const std::string dati = aiuti::casuali(3 * (1 << 20) + 777, rng);
    aiuti::scrivi(d / "in.dat", dati);
    int da = -1, a = -1;
    ASSERT_EQ(dos_open((d / "in.dat").c_str(), &da), 0);
    ASSERT_EQ(dos_creat((d / "out.dat").c_str(), &a), 0);
    // A first stretch past one buffer with a correction in it, then the
    // rest asked for in one call with a correction on the last byte.
    unsigned n = 0;
    const toppa prima{10, 'X'};
    ASSERT_EQ(dos_copia_corretta(da, a, 0, (1 << 20) + 5, &prima, 1, &n), 0);
    EXPECT_EQ(n, (1u << 20) + 5);
    // Worked out before the next call overwrites n: 3146505 - 1048581 = 2097924 bytes are left.
    const long long resto = static_cast<long long>(dati.size()) - n;
    // A correction's position counts from the start of its stretch, not of the file: 2097923 here
    // is byte 3146504 of the file, the last one.
    const toppa ultima{static_cast<unsigned>(resto - 1), 'X'};
    // Asks for 4194304 bytes, more than are left. Meeting the end of the input is a success, and n
    // tells how many bytes were really copied.
    ASSERT_EQ(dos_copia_corretta(da, a, n, 1 << 22, &ultima, 1, &n), 0);
    EXPECT_EQ(n, static_cast<unsigned>(resto)) << "the input ends first";
    ASSERT_EQ(dos_close(da), 0);
    ASSERT_EQ(dos_close(a), 0);
    std::string atteso = dati;
    atteso[10] = 'X';
    atteso.back() = 'X';
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
    EXPECT_TRUE(aiuti::leggi(d / "out.dat") == atteso);
}

TEST(WindowsLayer, OneFileUnderAnyNameIsTheSameFile)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "in.dat", "abc");
    aiuti::scrivi(d / "altro.dat", "abc");
    fs::create_hard_link(d / "in.dat", d / "duro.dat");
    const std::string in = d / "in.dat";
    EXPECT_TRUE(dos_stessofile(in.c_str(), in.c_str()));
    // A hard link, a path with a dot in it and another letter case: none equals the first name as
    // text, so the answer has to come from the file itself.
    for (const std::string &nome : {d / "duro.dat", d / "." + "\\in.dat", d / "IN.DAT"})
        EXPECT_TRUE(dos_stessofile(in.c_str(), nome.c_str())) << nome;
    // altro.dat holds the same three bytes, so equal contents do not make one file. A name that
    // cannot be found is simply not the same file.
    for (const std::string &nome : {d / "altro.dat", d / "manca.dat"})
        EXPECT_FALSE(dos_stessofile(in.c_str(), nome.c_str())) << nome;
}

TEST(WindowsLayer, AnyUnicodeNameOpens)
{
    aiuti::Cartella d;
    const fs::path cartella = fs::path(d / "");
    for (const char16_t *n : {u"caff\u00e8.dat", u"\u65e5\u672c.dat", u"\U0001F600.dat"}) {
        // Made from UTF-16 units, not from narrow text, so that no conversion under test takes
        // part in naming the file; the emoji counts as two units.
        const fs::path p = cartella / std::wstring(n, n + std::char_traits<char16_t>::length(n));
        int h = -1;
        ASSERT_EQ(dos_creat(utf8(p).c_str(), &h), 0) << utf8(p);
        ASSERT_EQ(dos_write(h, "xyz", 3), 0);
        ASSERT_EQ(dos_close(h), 0);
        // Looks for the file by its wide name: had the UTF-8 been misread on creation, the file
        // would exist under some other name and this would fail.
        EXPECT_EQ(fs::file_size(p), 3u) << utf8(p);
        ffblk f{};
        EXPECT_EQ(findfirst(utf8(p).c_str(), &f, FA_NORMALE), 0);
        ASSERT_EQ(dos_open(utf8(p).c_str(), &h), 0);
        ASSERT_EQ(dos_close(h), 0);
    }
}

// The size through a handle follows the writes; a pipe has none, as on
// POSIX systems.
TEST(WindowsLayer, TheSizeThroughAHandle)
{
    aiuti::Cartella d;
    const std::string nome = d / "a.dat";
    int h = -1;
    ASSERT_EQ(dos_creat(nome.c_str(), &h), 0);
    long long n = -1;
    ASSERT_EQ(dos_lunghezza(h, &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(dos_write(h, "12345", 5), 0);
    ASSERT_EQ(dos_write(h, std::string(95, 'x').data(), 95), 0);
    // Asked while the file is still open: 5 + 95 bytes must already count.
    ASSERT_EQ(dos_lunghezza(h, &n), 0);
    EXPECT_EQ(n, 100);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_NE(dos_lunghezza(h, &n), 0) << "a closed handle";

    HANDLE leggi = nullptr, scrivi = nullptr;
    ASSERT_NE(CreatePipe(&leggi, &scrivi, nullptr, 0), 0);
    // Only borrowed: it is put back later and never closed here.
    const HANDLE prima = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, scrivi);
    // Reset so that the 0 expected below must have been written by the call. For a pipe that call
    // succeeds with length 0; it does not fail.
    n = -1;
    EXPECT_EQ(dos_lunghezza(DOS_STDOUT, &n), 0);
    EXPECT_EQ(n, 0);
    // Put back before the pipe is closed, or the process would keep a closed handle as its
    // standard output.
    SetStdHandle(STD_OUTPUT_HANDLE, prima);
    CloseHandle(leggi);
    CloseHandle(scrivi);
}

// Two handles reach one file whatever names opened them; other files,
// and a pipe, are other streams.
TEST(WindowsLayer, TwoHandlesOnOneFileAreOneStream)
{
    aiuti::Cartella d;
    aiuti::scrivi(d / "in.dat", "abc");
    aiuti::scrivi(d / "altro.dat", "abc");
    fs::create_hard_link(d / "in.dat", d / "duro.dat");
    int in = -1;
    ASSERT_EQ(dos_open((d / "in.dat").c_str(), &in), 0);
    struct Caso {
        std::string nome;
        bool stesso;
    };
    for (const Caso &c : {Caso{d / "in.dat", true}, Caso{d / "duro.dat", true}, Caso{d / "IN.DAT", true},
                          Caso{d / "altro.dat", false}}) {
        int h = -1;
        ASSERT_EQ(dos_open(c.nome.c_str(), &h), 0) << c.nome;
        // Asked in both orders, since the answer must not depend on which handle comes first.
        EXPECT_EQ(dos_stessoflusso(in, h) != 0, c.stesso) << c.nome;
        EXPECT_EQ(dos_stessoflusso(h, in) != 0, c.stesso) << c.nome;
        ASSERT_EQ(dos_close(h), 0);
    }
    // Standard output as a file: the one it is, and no other.
    const HANDLE prima = GetStdHandle(STD_OUTPUT_HANDLE);
    // The file is already open for reading through `in`, so this open has to share reading or
    // Windows would refuse it.
    const HANDLE f = CreateFileW(fs::path(d / "in.dat").wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, f);
    int altro = -1;
    ASSERT_EQ(dos_open((d / "altro.dat").c_str(), &altro), 0);
    // DOS_STDOUT has to mean whatever standard output is at the time of the call, since the test
    // changes it under the program twice.
    EXPECT_TRUE(dos_stessoflusso(DOS_STDOUT, in));
    EXPECT_FALSE(dos_stessoflusso(DOS_STDOUT, altro));
    HANDLE leggi = nullptr, scrivi = nullptr;
    ASSERT_NE(CreatePipe(&leggi, &scrivi, nullptr, 0), 0);
    SetStdHandle(STD_OUTPUT_HANDLE, scrivi);
    EXPECT_FALSE(dos_stessoflusso(DOS_STDOUT, in));
    SetStdHandle(STD_OUTPUT_HANDLE, prima);
    CloseHandle(f);
    CloseHandle(leggi);
    CloseHandle(scrivi);
    EXPECT_FALSE(dos_stessoflusso(in, 17)) << "a handle that is not open";
    ASSERT_EQ(dos_close(altro), 0);
    ASSERT_EQ(dos_close(in), 0);
}

// A failed call tells its cause in the Linux layer's words; a file
// created afterwards has nothing to say.
TEST(WindowsLayer, AFailureTellsItsCause)
{
    aiuti::Cartella d;
    fs::create_directory(d / "cartella");
    aiuti::scrivi(d / "tenuto.dat", "x");
    // Held open by one who shares it with nobody.
    const HANDLE tenuto = CreateFileW(fs::path(d / "tenuto.dat").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(tenuto, INVALID_HANDLE_VALUE);
    struct Caso {
        std::string nome;
        const char *causa;
    };
    for (const Caso &c : {Caso{d / "manca\\out.dat", "una cartella del percorso non esiste"},
                          Caso{d / "cartella", "e' una cartella"},
                          Caso{d / "tenuto.dat", "file in uso"}}) {
        int h = -1;
        EXPECT_NE(dos_creat(c.nome.c_str(), &h), 0) << c.nome;
        // Stops here when there is no cause, so that a null pointer never reaches the message of
        // the next check.
        ASSERT_NE(dos_causa(), nullptr) << c.nome;
        EXPECT_STREQ(dos_causa(), c.causa) << c.nome;
        // A success between failures must clear the cause, or a later message would blame an error
        // already past. The same name serves each round, so after the first the file is created
        // over itself.
        ASSERT_EQ(dos_creat((d / "buono.dat").c_str(), &h), 0);
        EXPECT_EQ(dos_causa(), nullptr) << "after " << c.nome;
        ASSERT_EQ(dos_close(h), 0);
    }
    // Closed before the folder goes, because a file held without sharing cannot be deleted.
    CloseHandle(tenuto);
}

// Both programs carry their application manifest, as Windows reads it:
// resource 1 of type RT_MANIFEST.  Without it Windows would refuse names
// past 260 characters, and run the programs as on an older Windows.
TEST(WindowsLayer, BothProgramsCarryTheirManifest)
{
    const char *guid_os[] = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    for (const char *exe : {QUORVEX_EXE, QUORVEX_CODICE_EXE}) {
        SCOPED_TRACE(exe);
        // Mapped as data only: none of the program's code runs, and its resources can still be
        // searched.
        const HMODULE m = LoadLibraryExW(fs::path(exe).wstring().c_str(), nullptr,
                                         LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m, nullptr) << GetLastError();
        // 24 is the number of RT_MANIFEST, and 1 the name under which Windows looks for a
        // program's own manifest.
        const HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(r, nullptr) << "no manifest";
        const HGLOBAL g = LoadResource(m, r);
        ASSERT_NE(g, nullptr);
        // Copied with its explicit size, since a resource does not end in a null character, and
        // before FreeLibrary, which takes away the memory the pointer leads to.
        const std::string manifesto(static_cast<const char *>(LockResource(g)), SizeofResource(m, r));
        FreeLibrary(m);
        EXPECT_NE(manifesto.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos) << manifesto;
        // The prefix ws2 means something only when bound to this namespace; without the binding
        // the longPathAware element would not be the setting Windows knows.
        EXPECT_NE(manifesto.find("xmlns:ws2=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""),
                  std::string::npos);
        // These are searches in plain text, not XML parsing: other spacing or quotes in the
        // manifest would fail here even with the same meaning.
        for (const char *guid : guid_os)
            EXPECT_NE(manifesto.find(std::string("<supportedOS Id=\"") + guid + "\"/>"), std::string::npos) << guid;
        // The programs run with the rights of whoever starts them and ask for no elevation.
        EXPECT_NE(manifesto.find("level=\"asInvoker\""), std::string::npos);
    }
}

}  // namespace
