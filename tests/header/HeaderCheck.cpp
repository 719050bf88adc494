// The header check of HeaderCheck.c, compiled as C++.
#include "HeaderCheck.c"
