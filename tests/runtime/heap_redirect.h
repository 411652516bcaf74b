// Forced into the runtime's test build (-include): its heap calls go to the
// test heap. The C library's own declarations come first, so that they keep
// their names.
#include <stdlib.h>

#include "test_heap.h"

#define malloc vesk_test_malloc
#define calloc vesk_test_calloc
#define realloc vesk_test_realloc
#define free vesk_test_free
