// Prints the stored form (salted PBKDF2 hash) of each password given on the
// command line, one per line; used to write users into the sample databases.
#include <cstdio>

#include "framework/Password.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s password...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) std::printf("%s\n", xQELPassword_Crypt(argv[i], true).c_str());
  return 0;
}
