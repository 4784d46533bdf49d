/* Preloaded into the server program by bench/plans/check.sh: writes every
 * statement the program prepares, with the file of its main database, into
 * the folder named by XQEL_STATEMENT_LOG, one file per process
 * (statements.<pid>.jsonl), one JSON line each ({"db": .., "sql": ..}).
 * Other programs that inherit the variable (a browser, node) write nothing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*prepare_v3_fn)(sqlite3*, const char*, int, unsigned int, sqlite3_stmt**, const char**);
typedef int (*prepare_v2_fn)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);

static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static FILE* log_file;
static int log_state; /* 0 not yet decided, 1 writing, -1 not writing */

static int is_server(void) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 0;
  exe[n] = 0;
  const char* base = strrchr(exe, '/');
  return strcmp(base ? base + 1 : exe, "xQELServer") == 0;
}

static void put_json(FILE* f, const char* s) {
  fputc('"', f);
  for (const unsigned char* p = (const unsigned char*)s; *p; ++p) {
    if (*p == '"' || *p == '\\') fprintf(f, "\\%c", *p);
    else if (*p < 0x20) fprintf(f, "\\u%04x", *p);
    else fputc(*p, f);
  }
  fputc('"', f);
}

static void log_statement(sqlite3* db, sqlite3_stmt* st) {
  if (!st) return;
  pthread_mutex_lock(&log_lock);
  if (log_state == 0) {
    const char* folder = getenv("XQEL_STATEMENT_LOG");
    char path[4096];
    log_file = NULL;
    if (folder && *folder && is_server() &&
        snprintf(path, sizeof path, "%s/statements.%ld.jsonl", folder, (long)getpid()) < (int)sizeof path)
      log_file = fopen(path, "a");
    log_state = log_file ? 1 : -1;
  }
  if (log_state == 1) {
    const char* file = sqlite3_db_filename(db, "main");
    const char* sql = sqlite3_sql(st);
    fputs("{\"db\": ", log_file);
    put_json(log_file, file ? file : "");
    fputs(", \"sql\": ", log_file);
    put_json(log_file, sql ? sql : "");
    fputs("}\n", log_file);
    fflush(log_file);
  }
  pthread_mutex_unlock(&log_lock);
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int n, unsigned int flags, sqlite3_stmt** st, const char** tail) {
  static prepare_v3_fn real;
  if (!real) real = (prepare_v3_fn)dlsym(RTLD_NEXT, "sqlite3_prepare_v3");
  int rc = real(db, sql, n, flags, st, tail);
  if (rc == SQLITE_OK) log_statement(db, *st);
  return rc;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st, const char** tail) {
  static prepare_v2_fn real;
  if (!real) real = (prepare_v2_fn)dlsym(RTLD_NEXT, "sqlite3_prepare_v2");
  int rc = real(db, sql, n, st, tail);
  if (rc == SQLITE_OK) log_statement(db, *st);
  return rc;
}
