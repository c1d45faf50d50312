#pragma once

// Raises the process's soft limit on open files to its hard limit. The usual soft
// limit of 1024 is within reach of a latency sweep over a large catalogue, and a
// process out of descriptors loses more than its probes: Qt closes a listening
// socket whose accept fails. Called once, first thing in main.
void raiseOpenFileLimit();
