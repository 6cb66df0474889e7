// What the C++ of the web layer asks of its JavaScript (strato.js), which
// holds the chosen Files, the private file system and the key queue.
// Positions and sizes cross as doubles: exact to 2^53 bytes, far past any
// file, and free of the 64-bit splitting of wasm imports.
#ifndef QUORVEX_PC_WEB_STRATO_H
#define QUORVEX_PC_WEB_STRATO_H

struct toppa;

extern "C" {

// The page changed (or the run is about to wait): the JavaScript sends it
// to the window when it is due, or now.  `come` says what changed, since
// only a cell written is text a screen reader may be told of.
enum { QV_CELLA = 0, QV_SUBITO = 1, QV_CURSORE = 2 };
void qv_pagina(const unsigned char *celle, int riga, int colonna, int come);

// Keys: qv_tasto takes a waiting one, or gives -1; qv_pronto only looks;
// qv_aspetta_tasto gives control to the
// worker's event loop until one comes; qv_cedi does so briefly, when it is
// due, so that keys and page updates can pass.
int qv_tasto(void);
int qv_pronto(void);
int qv_aspetta_tasto(void);
void qv_cedi(void);

// Files.  Every call returns 0 or a DOS error code.
double qv_dimensione(const char *nome);  // -1 when no such file was chosen
int qv_apri(const char *nome, int *handle);
int qv_crea(const char *nome, int *handle);
void qv_prepara(int handle);  // waits for what a read needs now
int qv_leggi(int handle, void *buf, unsigned n, unsigned *letti);
int qv_scrivi(int handle, const void *buf, unsigned n);
int qv_chiudi(int handle);
double qv_lunghezza(int handle);  // the size now, or -1 for no such file
// dos_copia_corretta, the stretch moved by the JavaScript from where the
// two handles are.
int qv_copia(int da, int a, unsigned n, const struct toppa *toppe, unsigned quante, unsigned *copiati);
// Why the last file call that failed did, into testo (n bytes at most,
// ended by 0); 0 when nothing is known.
int qv_causa(char *testo, int n);
void qv_testo(int canale, const void *buf, unsigned n);  // standard output or error
}

#endif
