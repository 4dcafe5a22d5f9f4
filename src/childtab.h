#ifndef STRMINE_CHILDTAB_H
#define STRMINE_CHILDTAB_H
#include "datastructures.h"

// Fills D->childtab from D->lcp.
void create_childtab(database* D);
// First l-index of the lcp-interval (or root) [left..right]; -1 for a leaf.
int get_first_l_index(child* childtab, int left, int right);
// Child of [left..right] whose byte at the interval's depth is c: its bounds
// go to *cleft, *cright (-1, -1 if none); returns the index past the child,
// or the insertion gap when there is none.
int get_interval_starting_with(database* D, int left, int right, unsigned char c, int* cleft,
                               int* cright);
#endif
