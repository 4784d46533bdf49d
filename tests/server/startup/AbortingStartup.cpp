// A start-up library that refuses the server's start.
extern "C" int xQELStartupProc() { return 1; }
