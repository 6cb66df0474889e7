// The program's entry point.

#include "corsa.h"

int main(int argc, char **argv) { return esegui(argc, argv); }
