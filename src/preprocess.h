#ifndef STRMINE_PREPROCESS_H
#define STRMINE_PREPROCESS_H
#include "datastructures.h"

// Builds SA (sorted), a (ranks) and lcp of D, each in its backing file.
void preprocess(database* D);
// Fills a with the ranks and lcp (newly created) by the Phi method.
void construct_lcparray(database* D);
#endif
