#include "frontend/entry.h"

int main(int argc, char** argv) { ovra_main(argc, argv); }
