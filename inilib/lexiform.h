/* Lexiform C interface: reading and editing INI text held in memory, for callers in any language.

   Texts are UTF-8 with explicit byte lengths and may contain NUL bytes.
   Results are allocated by the library and freed with lexiform_free.
   Each call returns 0 on success, 1 when an argument is not valid UTF-8, 2 when memory runs out.

   The library works on the texts as UTF-16, so positions inside the INI text count UTF-16 units;
   a unit that an operation leaves as half of a surrogate pair comes back as U+FFFD. Every result
   ends with an extra NUL byte that its length does not count. A NULL text with a non-zero length
   and a NULL result pointer count as invalid arguments (1). On failure every result pointer is set
   to NULL and every length to 0 (as far as they are not NULL themselves). */
#ifndef LEXIFORM_H
#define LEXIFORM_H

#include <stddef.h>

/* clang-format off */ /* the declarations keep the layout they are published in */
#ifdef __cplusplus
extern "C" {
#endif

/* The value of key in section of input, or the empty text when there is none. */
int lexiform_read_string(const char *input, size_t input_len, const char *key, size_t key_len,
                         const char *section, size_t section_len, char **result, size_t *result_len);

/* Sets key in section of cur to new_content (an empty new_content removes the key). *result gets
   the returned text, *written the text to store back into the caller's current text.
   *written is set to NULL (and *written_len to 0) when the text would not be written back into
   strCurString. */
int lexiform_mod_string(const char *cur, size_t cur_len, const char *new_content, size_t new_content_len,
                        const char *key, size_t key_len, const char *section, size_t section_len,
                        char **result, size_t *result_len, char **written, size_t *written_len);

/* Frees a result of this library; NULL is allowed. */
void lexiform_free(char *p);

/* The library's version, "1.0.0". */
const char *lexiform_version(void);

#ifdef __cplusplus
}
#endif
/* clang-format on */

#endif
