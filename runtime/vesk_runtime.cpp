#include "vesk_runtime.h"
vesk_list_buf* g_vesk_all_lists;
vesk_map* g_vesk_all_maps;
vesk_arena g_vesk_sys_arena;
