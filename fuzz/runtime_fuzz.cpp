// Coverage-guided fuzzer of the native runtime. Each input is read as a
// sequence of operations: arena blocks (from two arenas of a private pool and
// from the system arena), saves and restores, list buffers with reads, stores
// and copies, integer texts and concatenations, and maps for the teardown.
// After each operation the runtime is compared with a small model kept here:
// where every slab starts (learned when the slab appears) and how much of it
// is used, which blocks are still live, what every live block, text and list
// holds, and the list registry. The input ends with the end-of-run teardown,
// so every input starts from an empty runtime.
//
// The runtime ends the process on a bad index or when memory runs out; the
// decoder keeps indexes below the length and sizes small, so every input runs
// to its end unless the runtime and the model disagree (then it aborts).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#define VESK_FUZZ_HEAP_KEEP_NAMES
#include "fuzz_heap.h"
#include "vesk_runtime.h"

namespace {

// ---- reading the input -----------------------------------------------------

struct reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// Past the end every byte reads as 0, so a short input still decodes.
uint64_t take(reader* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        uint64_t byte = in->pos < in->size ? in->data[in->pos] : 0;
        in->pos++;
        value |= byte << (8 * i);
    }
    return value;
}

// ---- the model ---------------------------------------------------------------

const uint64_t first_slab = 4096;
const uint64_t later_slab = 0x400000;
// Slabs of all three arenas together stay below this, so memory stays small.
const uint64_t slab_budget = 40ull << 20;

struct model_slab {
    uintptr_t base;
    uint64_t size;
    uint64_t used;
};

struct model_arena {
    vesk_arena* real;
    std::vector<model_slab> slabs;
    uint64_t cap;
    uint64_t cur;
    bool has_mark[3];
    vesk_arena_mark marks[3];
};

// A block handed out by an arena, with what was written into it: a fill byte
// at its head and tail, or a text.
struct block {
    int arena;
    uint64_t slab;
    uint64_t off;
    uint64_t rounded;  // the request raised to a multiple of 32
    uint64_t size;     // the request
    uint8_t* ptr;
    bool live;
    bool is_text;
    uint8_t fill;
    std::string text;
};

struct model_list {
    vesk_list_buf* real;
    uint64_t elem_size;
    uint64_t len;
    uint64_t cap;
    bool shared;
    std::vector<uint8_t> bytes;  // cap * elem_size
};

// A text the fuzzer can pass to vesk_str_concat: a literal, or a block.
struct text_ref {
    const char* ptr;
    size_t block;  // index into blocks, or SIZE_MAX for a literal
};

struct state {
    size_t op;
    vesk_arena_pool pool;
    model_arena arenas[3];  // pool arena 0, pool arena 9, the system arena
    uint64_t slab_bytes;
    std::vector<block> blocks;
    std::map<uintptr_t, size_t> live_spans;  // start address -> block, nonempty live blocks
    std::vector<model_list> lists;           // in order of creation
    vesk_list_buf* vars[8];                  // the variables that hold lists
    std::vector<text_ref> texts;
    uint64_t maps;
};

[[noreturn]] void mismatch(const state* s, const char* what) {
    fprintf(stderr, "runtime and model disagree at operation %zu: %s\n", s->op, what);
    abort();
}

#define EXPECT(s, cond)                \
    do {                               \
        if (!(cond)) mismatch(s, #cond); \
    } while (0)

uint64_t round32(uint64_t n) { return (n + 31) & ~uint64_t(31); }
uint64_t gap32(uintptr_t address) { return (32 - (address & 31)) & 31; }

// The arena's fields against the model: slab table, every slab, the current one.
void check_arena(state* s, const model_arena* m) {
    const vesk_arena* a = m->real;
    EXPECT(s, a->count == m->slabs.size());
    EXPECT(s, a->cap == m->cap);
    EXPECT(s, a->count <= a->cap);
    if (a->cap == 0) {
        EXPECT(s, a->slabs == nullptr);
    }
    EXPECT(s, a->cur == m->cur);
    for (uint64_t i = 0; i < a->count; i++) {
        EXPECT(s, (uintptr_t)a->slabs[i].base == m->slabs[i].base);
        EXPECT(s, a->slabs[i].size == m->slabs[i].size);
        EXPECT(s, a->slabs[i].used == m->slabs[i].used);
    }
}

// The model's step 3: the block at the next 32-aligned address of a slab.
bool fits(const model_slab* slab, uint64_t rounded, uint64_t* off) {
    uint64_t o = slab->used + gap32(slab->base + slab->used);
    if (o + rounded > slab->size) return false;
    *off = o;
    return true;
}

void mark_dead(state* s, size_t index) {
    block* b = &s->blocks[index];
    b->live = false;
    if (b->size) s->live_spans.erase((uintptr_t)b->ptr);
}

// A new block must lie inside its slab and overlap no live block of any arena.
void check_no_overlap(state* s, const block* b) {
    if (b->size == 0) return;
    uintptr_t start = (uintptr_t)b->ptr;
    auto next = s->live_spans.lower_bound(start);
    if (next != s->live_spans.end()) {
        EXPECT(s, start + b->size <= next->first);
    }
    if (next != s->live_spans.begin()) {
        const block* prev = &s->blocks[std::prev(next)->second];
        EXPECT(s, (uintptr_t)prev->ptr + prev->size <= start);
    }
}

// One vesk_arena_alloc (or the allocation inside a text operation, given as
// `call`) checked against the model's prediction. Returns the block's index,
// or SIZE_MAX when the request would take a new slab past the budget and was
// not made.
template <typename Call>
size_t model_alloc(state* s, int which, uint64_t size, Call call) {
    model_arena* m = &s->arenas[which];
    uint64_t rounded = round32(size);
    // Where the block should come from: the current slab, a later slab that
    // is reused from its start, or a new slab.
    uint64_t slab = 0, off = 0;
    bool found = false;
    std::vector<model_slab> slabs = m->slabs;
    uint64_t cur = m->cur;
    if (!slabs.empty()) {
        for (;;) {
            if (fits(&slabs[cur], rounded, &off)) {
                found = true;
                slab = cur;
                break;
            }
            if (cur + 1 == slabs.size()) break;
            cur++;
            slabs[cur].used = 0;
        }
    }
    uint64_t new_size = 0;
    if (!found) {
        new_size = slabs.empty() ? std::max(first_slab, rounded) : std::max(later_slab, rounded + 32);
        if (s->slab_bytes + new_size + 31 > slab_budget) return SIZE_MAX;
    }

    uint8_t* ptr = static_cast<uint8_t*>(call());

    if (found) {
        m->slabs = slabs;
        m->cur = slab;
        EXPECT(s, (uintptr_t)ptr == slabs[slab].base + off);
    } else {
        // A new slab, appended: learn where the heap put it.
        m->slabs = slabs;
        if (m->slabs.size() == m->cap) m->cap = m->cap == 0 ? 4 : 2 * m->slabs.size();
        EXPECT(s, m->real->count == m->slabs.size() + 1);
        const vesk_arena_slab* fresh = &m->real->slabs[m->slabs.size()];
        EXPECT(s, fresh->size == new_size + 31);
        m->slabs.push_back(model_slab{(uintptr_t)fresh->base, new_size + 31, 0});
        s->slab_bytes += new_size + 31;
        slab = m->slabs.size() - 1;
        m->cur = slab;
        EXPECT(s, fits(&m->slabs[slab], rounded, &off));
        EXPECT(s, (uintptr_t)ptr == m->slabs[slab].base + off);
    }
    m->slabs[slab].used = off + rounded;
    EXPECT(s, (uintptr_t)ptr % 32 == 0);
    EXPECT(s, off + rounded <= m->slabs[slab].size);
    check_arena(s, m);

    block b = {which, slab, off, rounded, size, ptr, true, false, 0, std::string()};
    check_no_overlap(s, &b);
    s->blocks.push_back(b);
    size_t index = s->blocks.size() - 1;
    if (size) s->live_spans[(uintptr_t)ptr] = index;
    return index;
}

void check_block(state* s, const block* b) {
    if (b->is_text) {
        EXPECT(s, memcmp(b->ptr, b->text.c_str(), b->text.size() + 1) == 0);
        return;
    }
    uint64_t edge = std::min<uint64_t>(b->size, 64);
    for (uint64_t i = 0; i < edge; i++) {
        EXPECT(s, b->ptr[i] == b->fill);
        EXPECT(s, b->ptr[b->size - 1 - i] == b->fill);
    }
}

// ---- lists ---------------------------------------------------------------------

model_list* find_list(state* s, const vesk_list_buf* real) {
    for (model_list& l : s->lists) {
        if (l.real == real) return &l;
    }
    mismatch(s, "a variable holds a buffer that the model does not know");
}

void check_list(state* s, const model_list* l) {
    const vesk_list_buf* r = l->real;
    EXPECT(s, r->len == l->len);
    EXPECT(s, r->cap == l->cap);
    EXPECT(s, r->elem_size == l->elem_size);
    EXPECT(s, r->shared == (l->shared ? 1 : 0));
    if (!l->bytes.empty()) {
        EXPECT(s, r->data != nullptr);
        EXPECT(s, memcmp(r->data, l->bytes.data(), l->bytes.size()) == 0);
    }
}

// The registry holds every buffer made, newest first.
void check_registry(state* s) {
    const vesk_list_buf* r = g_vesk_all_lists;
    for (size_t i = s->lists.size(); i-- > 0;) {
        EXPECT(s, r == s->lists[i].real);
        r = r->next;
    }
    EXPECT(s, r == nullptr);
}

// A buffer just made: unshared, registered at the head, holding `bytes`
// followed by zeros up to its capacity.
model_list* new_list(state* s, vesk_list_buf* real, uint64_t elem_size, uint64_t len, uint64_t cap,
                     const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> all(cap * elem_size, 0);
    std::copy(bytes, bytes + count, all.begin());
    s->lists.push_back(model_list{real, elem_size, len, cap, false, all});
    check_registry(s);
    return &s->lists.back();
}

// ---- operations ----------------------------------------------------------------

model_arena* pick_arena(state* s, reader* in, int* which) {
    *which = (int)(take(in, 1) % 3);
    return &s->arenas[*which];
}

void op_alloc(state* s, reader* in) {
    int which;
    model_arena* m = pick_arena(s, in, &which);
    uint64_t kind = take(in, 1) % 16;
    uint64_t raw = take(in, 2);
    // Mostly small blocks; a slab of 4 MiB is costly under the sanitizers, so
    // requests of about that size are rare.
    uint64_t size;
    if (kind == 0) {
        size = 0;
    } else if (kind < 8) {
        size = raw % 512;
    } else if (kind < 13) {
        size = raw % 12000;
    } else if (kind < 15) {
        size = first_slab - 64 + raw % 128;  // around the first slab's size
    } else {
        size = later_slab - 96 + raw % 192;  // around a later slab's size
    }
    size_t index = model_alloc(s, which, size, [&] { return vesk_arena_alloc(m->real, size); });
    if (index == SIZE_MAX) return;
    block* b = &s->blocks[index];
    b->fill = (uint8_t)(index * 37 + 11) | 1;
    uint64_t edge = std::min<uint64_t>(size, 64);
    memset(b->ptr, b->fill, edge);
    memset(b->ptr + size - edge, b->fill, edge);
}

void op_save(state* s, reader* in) {
    int which;
    model_arena* m = pick_arena(s, in, &which);
    int slot = (int)(take(in, 1) % 3);
    vesk_arena_mark mark = vesk_arena_save(m->real);
    if (m->slabs.empty()) {
        EXPECT(s, mark.slab == 0 && mark.used == 0);
    } else {
        EXPECT(s, mark.slab == m->cur && mark.used == m->slabs[m->cur].used);
    }
    m->has_mark[slot] = true;
    m->marks[slot] = mark;
    check_arena(s, m);
}

// After a restore the blocks at or past the mark are dead: their memory is
// handed out again.
void restore(state* s, int which, vesk_arena_mark mark) {
    model_arena* m = &s->arenas[which];
    vesk_arena_restore(m->real, mark);
    if (mark.slab < m->slabs.size()) {
        for (uint64_t i = mark.slab + 1; i < m->slabs.size(); i++) m->slabs[i].used = 0;
        m->cur = mark.slab;
        m->slabs[mark.slab].used = mark.used;
        for (size_t i = 0; i < s->blocks.size(); i++) {
            const block* b = &s->blocks[i];
            if (b->live && b->arena == which &&
                (b->slab > mark.slab || (b->slab == mark.slab && b->off + b->rounded > mark.used))) {
                mark_dead(s, i);
            }
        }
        std::vector<text_ref> kept;
        for (const text_ref& t : s->texts) {
            if (t.block == SIZE_MAX || s->blocks[t.block].live) kept.push_back(t);
        }
        s->texts = kept;
    }
    check_arena(s, m);
}

void op_restore(state* s, reader* in) {
    int which;
    model_arena* m = pick_arena(s, in, &which);
    int slot = (int)(take(in, 1) % 3);
    if (!m->has_mark[slot]) return;
    restore(s, which, m->marks[slot]);
}

void op_list_new(state* s, reader* in) {
    static const uint64_t elem_sizes[] = {1, 8, 1, 8, 2, 3, 4, 16};
    int var = (int)(take(in, 1) % 8);
    uint64_t elem_size = elem_sizes[take(in, 1) % 8];
    uint64_t len = take(in, 1) % 41;
    uint64_t flags = take(in, 1);
    uint64_t cap = len + flags % 4;
    if (s->lists.size() >= 256) return;
    vesk_list_buf* real = vesk_list_buf_alloc(elem_size, len, cap);
    model_list* l = new_list(s, real, elem_size, len, cap, nullptr, 0);
    check_list(s, l);
    if (flags & 0x80) {
        // A literal: elements written in place, then marked shared.
        for (uint64_t i = 0; i < len * elem_size; i++) {
            uint8_t v = (uint8_t)take(in, 1);
            static_cast<uint8_t*>(real->data)[i] = v;
            l->bytes[i] = v;
        }
        real->shared = 1;
        l->shared = true;
        check_list(s, l);
    }
    s->vars[var] = real;
}

// The variable's buffer, or null when it holds none or an empty one.
vesk_list_buf* pick_list(state* s, reader* in, int* var) {
    *var = (int)(take(in, 1) % 8);
    vesk_list_buf* list = s->vars[*var];
    return list && list->len > 0 ? list : nullptr;
}

void op_list_get(state* s, reader* in) {
    int var;
    vesk_list_buf* list = pick_list(s, in, &var);
    uint64_t raw = take(in, 2);
    if (!list) return;
    model_list* l = find_list(s, list);
    int64_t index = (int64_t)(raw % l->len);
    const uint8_t* got = static_cast<const uint8_t*>(vesk_list_get(list, index));
    EXPECT(s, got == static_cast<const uint8_t*>(list->data) + index * l->elem_size);
    EXPECT(s, memcmp(got, &l->bytes[index * l->elem_size], l->elem_size) == 0);
}

void op_list_set(state* s, reader* in) {
    int var;
    vesk_list_buf* list = pick_list(s, in, &var);
    uint64_t raw = take(in, 2);
    uint8_t value[16];
    for (uint8_t& v : value) v = (uint8_t)take(in, 1);
    if (!list) return;
    if (s->lists.size() >= 256) return;
    size_t held = (size_t)(find_list(s, list) - s->lists.data());
    int64_t index = (int64_t)(raw % s->lists[held].len);
    vesk_list_buf* var_list = list;
    vesk_list_set(&var_list, index, value);
    model_list* target = &s->lists[held];
    if (target->shared) {
        // Copy before write: a new, unshared, registered buffer of len
        // elements; the shared one keeps its elements and its flag.
        EXPECT(s, var_list != list);
        EXPECT(s, var_list == g_vesk_all_lists);
        model_list source = *target;
        target = new_list(s, var_list, source.elem_size, source.len, source.len, source.bytes.data(),
                          source.len * source.elem_size);
        check_list(s, &s->lists[held]);
    } else {
        EXPECT(s, var_list == list);
    }
    memcpy(&target->bytes[index * target->elem_size], value, target->elem_size);
    check_list(s, target);
    s->vars[var] = var_list;
}

void op_list_copy(state* s, reader* in) {
    int var = (int)(take(in, 1) % 8);
    int to = (int)(take(in, 1) % 8);
    vesk_list_buf* list = s->vars[var];
    if (!list || s->lists.size() >= 256) return;
    model_list source = *find_list(s, list);
    vesk_list_buf* copy = vesk_list_copy(list);
    EXPECT(s, copy != list);
    // The copy holds the source's len elements, with len as its capacity.
    check_list(s, new_list(s, copy, source.elem_size, source.len, source.len, source.bytes.data(),
                           source.len * source.elem_size));
    check_list(s, find_list(s, list));
    s->vars[to] = copy;
}

void op_list_share(state* s, reader* in) {
    int var = (int)(take(in, 1) % 8);
    vesk_list_buf* list = s->vars[var];
    if (!list) return;
    list->shared = 1;
    find_list(s, list)->shared = true;
}

void op_assign(state* s, reader* in) {
    int to = (int)(take(in, 1) % 8);
    int from = (int)(take(in, 1) % 8);
    s->vars[to] = s->vars[from];
}

// Decimal as "%lld" writes it, worked out digit by digit.
std::string decimal(int64_t v) {
    uint64_t magnitude = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    std::string digits;
    do {
        digits.push_back((char)('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (v < 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

void add_text(state* s, size_t index, const char* ptr, const std::string& text) {
    block* b = &s->blocks[index];
    b->is_text = true;
    b->text = text;
    check_block(s, b);
    if (s->texts.size() < 512) s->texts.push_back(text_ref{ptr, index});
}

void op_int_to_str(state* s, reader* in) {
    static const int64_t special[] = {0, -1, 1, INT64_MIN, INT64_MAX, 3, -10, 1000000000000000000};
    uint64_t kind = take(in, 1);
    uint64_t raw = take(in, 8);
    int64_t v = kind & 1 ? (int64_t)raw : special[(kind >> 1) % 8];
    const char* text = nullptr;
    size_t index = model_alloc(s, 2, 32, [&] {
        text = vesk_int_to_str(v);
        return (void*)text;
    });
    if (index == SIZE_MAX) return;
    add_text(s, index, text, decimal(v));
}

const char* text_of(const state* s, const text_ref& t, std::string* out) {
    *out = t.block == SIZE_MAX ? std::string(t.ptr) : s->blocks[t.block].text;
    return t.ptr;
}

void op_concat(state* s, reader* in) {
    size_t i = (size_t)take(in, 2);
    size_t j = (size_t)take(in, 2);
    std::string a, b;
    const char* pa = text_of(s, s->texts[i % s->texts.size()], &a);
    const char* pb = text_of(s, s->texts[j % s->texts.size()], &b);
    if (a.size() + b.size() > 8192) return;
    const char* text = nullptr;
    size_t index = model_alloc(s, 2, a.size() + b.size() + 1, [&] {
        text = vesk_str_concat(pa, pb);
        return (void*)text;
    });
    if (index == SIZE_MAX) return;
    add_text(s, index, text, a + b);
    // Neither operand changes.
    EXPECT(s, strcmp(pa, a.c_str()) == 0);
    EXPECT(s, strcmp(pb, b.c_str()) == 0);
}

// Nothing in the program makes maps; one is made here for the teardown to
// free (the leak checker sees a map it misses).
void op_map(state* s, reader* in) {
    uint64_t sizes = take(in, 1);
    if (s->maps >= 16) return;
    vesk_map* map = static_cast<vesk_map*>(malloc(sizeof(vesk_map)));
    map->first = malloc(sizes % 48 + 1);
    map->second = sizes & 0x80 ? nullptr : malloc(sizes % 7 + 1);
    map->next = g_vesk_all_maps;
    g_vesk_all_maps = map;
    s->maps++;
}

void check_everything(state* s) {
    for (const block& b : s->blocks) {
        if (b.live) check_block(s, &b);
    }
    for (const model_list& l : s->lists) check_list(s, &l);
    check_registry(s);
    for (const model_arena& m : s->arenas) check_arena(s, &m);
}

void teardown(state* s, vesk_arena_mark entry_mark) {
    restore(s, 0, entry_mark);
    EXPECT(s, vesk_pool_get(&s->pool, 0) == s->arenas[0].real);
    vesk_free_all_lists();
    vesk_free_all_maps();
    vesk_arena_free(&g_vesk_sys_arena);
    vesk_pool_free(&s->pool);
    EXPECT(s, g_vesk_all_lists == nullptr);
    EXPECT(s, g_vesk_all_maps == nullptr);
    EXPECT(s, g_vesk_sys_arena.slabs == nullptr);
    EXPECT(s, g_vesk_sys_arena.count == 0);
    EXPECT(s, g_vesk_sys_arena.cap == 0);
    EXPECT(s, g_vesk_sys_arena.cur == 0);
    // Every large slab came back: the leak checker cannot see one that the
    // fuzzer's heap still holds.
    EXPECT(s, vesk_fuzz_heap_live() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    state s = {};
    s.op = 0;
    if (g_vesk_all_lists || g_vesk_all_maps || g_vesk_sys_arena.count || g_vesk_sys_arena.slabs) {
        mismatch(&s, "the previous input left the runtime in use");
    }
    // The pool as the entry function holds it: its first get makes 16 empty
    // arenas, and arena 0 is marked on entry.
    s.pool = vesk_arena_pool{nullptr, 0};
    vesk_arena* first = vesk_pool_get(&s.pool, 0);
    EXPECT(&s, s.pool.count == 16 && first == s.pool.arenas);
    for (uint64_t i = 0; i < 16; i++) {
        const vesk_arena* a = &s.pool.arenas[i];
        EXPECT(&s, a->slabs == nullptr && a->count == 0 && a->cap == 0 && a->cur == 0);
    }
    vesk_arena_mark entry_mark = vesk_arena_save(first);
    EXPECT(&s, entry_mark.slab == 0 && entry_mark.used == 0);
    s.arenas[0].real = first;
    s.arenas[1].real = vesk_pool_get(&s.pool, 9);
    EXPECT(&s, s.arenas[1].real == &s.pool.arenas[9] && vesk_pool_get(&s.pool, 0) == first);
    s.arenas[2].real = &g_vesk_sys_arena;
    static const char* const literals[] = {"", " / ", " approved", "Keyboard navigation", "\xc3\xa9"};
    for (const char* literal : literals) s.texts.push_back(text_ref{literal, SIZE_MAX});

    reader in = {data, size, 0};
    while (in.pos < in.size) {
        s.op++;
        switch (take(&in, 1) % 16) {
            case 0: case 1: case 2: op_alloc(&s, &in); break;
            case 3: op_save(&s, &in); break;
            case 4: op_restore(&s, &in); break;
            case 5: op_list_new(&s, &in); break;
            case 6: op_list_get(&s, &in); break;
            case 7: case 8: op_list_set(&s, &in); break;
            case 9: op_list_copy(&s, &in); break;
            case 10: op_list_share(&s, &in); break;
            case 11: op_assign(&s, &in); break;
            case 12: op_int_to_str(&s, &in); break;
            case 13: op_concat(&s, &in); break;
            case 14: op_map(&s, &in); break;
            default: check_everything(&s); break;
        }
    }
    check_everything(&s);
    teardown(&s, entry_mark);
    return 0;
}
