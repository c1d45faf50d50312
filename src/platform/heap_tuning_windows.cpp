#include "platform/heap_tuning.h"

// The Windows heap already gives large blocks pages of their own and releases
// them when they are freed.
void returnLargeBlocksPromptly() {}
