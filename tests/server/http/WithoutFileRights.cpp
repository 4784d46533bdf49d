// Runs a program (the arguments) as this user but without the rights that
// let root read and write every file whatever its mode, so that a file's mode
// keeps the program out as it keeps out an ordinary user: the tests run as
// root too. Exits 126 when the rights cannot be given up.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s program [arguments]\n", argv[0]);
    return 2;
  }
  if (::geteuid() == 0) {
    // Root's program gets the rights of the bounding set at its start: taken
    // out there, they are gone for it and every program it starts.
    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      if (::prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) {
        std::perror("the rights over files cannot be given up");
        return 126;
      }
    }
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  }
  ::execv(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
