/* Ghostscript's Unix platform layer, which its configure build uses for MinGW-w64 too, calls
 * setenv when SOURCE_DATE_EPOCH is set; Windows' C library has only _putenv. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int setenv(const char *name, const char *value, int overwrite)
{
    if (!overwrite && getenv(name) != NULL)
        return 0;
    size_t size = strlen(name) + strlen(value) + 2;
    char *entry = malloc(size);
    if (entry == NULL)
        return -1;
    snprintf(entry, size, "%s=%s", name, value);
    /* The C library copies the entry. */
    int result = _putenv(entry);
    free(entry);
    return result;
}
