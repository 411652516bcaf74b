// The runtime's heap in the fuzzer (forced into the fuzzed runtime with
// -include). Under AddressSanitizer every fresh 4 MiB slab costs some
// hundreds of page faults on its shadow memory, and the teardown frees every
// slab at the end of each input; so blocks of 1 MiB and more are kept when
// freed and handed out again for a request of the same size. A kept block
// stays a real heap block of exactly the size asked (its redzones stay),
// is poisoned while it waits, so any access to it is reported, and gets the
// same fill as a fresh block. Smaller blocks go to the real heap unchanged.
// The C library's own declarations come first, so that they keep their
// names.
#ifndef VESK_FUZZ_HEAP_H
#define VESK_FUZZ_HEAP_H

#include <stddef.h>
#include <stdlib.h>

void* vesk_fuzz_malloc(size_t size);
void* vesk_fuzz_calloc(size_t count, size_t size);
void* vesk_fuzz_realloc(void* block, size_t size);
void vesk_fuzz_free(void* block);

// Kept blocks handed out and not freed since: 0 after the teardown.
size_t vesk_fuzz_heap_live(void);

#ifndef VESK_FUZZ_HEAP_KEEP_NAMES
#define malloc vesk_fuzz_malloc
#define calloc vesk_fuzz_calloc
#define realloc vesk_fuzz_realloc
#define free vesk_fuzz_free
#endif

#endif
