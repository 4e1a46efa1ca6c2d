/* A plain C caller of liblexiform.so: reads, sets and removes a key through lexiform.h. */
#include <stdio.h>
#include <string.h>

#include "lexiform.h"

/* Failed checks are counted rather than ending the program, so one run reports them all; main
   turns the count into the exit status. */
static int failures = 0;

/* Compares by length and bytes, so it does not rely on a terminator in the result. For a null
   result the precision 4 prints the word NULL. */
static void expect(const char* what, const char* got, size_t got_len, const char* want) {
    if (got == NULL || got_len != strlen(want) || memcmp(got, want, got_len) != 0) {
        fprintf(stderr, "%s: got \"%.*s\", want \"%s\"\n", what, got ? (int)got_len : 4,
                got ? got : "NULL", want);
        ++failures;
    }
}

int main(void) {
    /* The key port occurs in both sections with different values, so picking the wrong section
       shows up. */
    const char* ini = "[net]\r\nhost=example\r\nport=80\r\n[db]\r\nport=3306";
    char *value = NULL, *written = NULL;
    size_t value_len = 0, written_len = 0;

    if (lexiform_read_string(ini, strlen(ini), "port", 4, "db", 2, &value, &value_len) != 0)
        ++failures;
    expect("read port of db", value, value_len, "3306");
    /* Must be freed before the next call overwrites the pointer. */
    lexiform_free(value);

    if (lexiform_mod_string(ini, strlen(ini), "8080", 4, "port", 4, "net", 3, &value, &value_len,
                            &written, &written_len) != 0)
        ++failures;
    expect("set port of net", written, written_len,
           "[net]\r\nhost=example\r\nport=8080\r\n[db]\r\nport=3306");
    expect("returned text", value, value_len,
           "[net]\r\nhost=example\r\nport=8080\r\n[db]\r\nport=3306");
    lexiform_free(value);
    lexiform_free(written);

    /* Empty content asks for removal, but net has no user key, so nothing is to be written while
       the returned text still has to be freed. */
    if (lexiform_mod_string(ini, strlen(ini), "", 0, "user", 4, "net", 3, &value, &value_len,
                            &written, &written_len) != 0 ||
        written != NULL || written_len != 0)
        ++failures;
    lexiform_free(value);

    /* C3 announces a two-byte sequence and 28 does not continue it. The pointer still holds the
       freed address, so the null check shows that a failing call resets it. */
    if (lexiform_read_string("\xC3\x28", 2, "k", 1, "a", 1, &value, &value_len) != 1 ||
        value != NULL)
        ++failures;
    if (strcmp(lexiform_version(), "1.0.0") != 0) ++failures;

    if (failures == 0) puts("lexiform C program: all checks passed");
    return failures == 0 ? 0 : 1;
}
