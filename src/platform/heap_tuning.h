#pragma once

// Large blocks (pictures, decoding and network buffers) get pages of their own,
// handed back to the system as soon as they are freed. Left to itself the
// allocator raises that size after the first large free, and from then on keeps
// freed pictures inside the heap for the rest of the session. Called once, first
// thing in main.
void returnLargeBlocksPromptly();
