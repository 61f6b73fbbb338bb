// The process's set-up for serving many connections: open files and memory.
#pragma once

namespace velmora::service {

// Sets the process up at start, before serving: the open-file limit raised as far as the
// system lets (every connection takes an open file), and large bodies and answers in mapped
// memory of their own.
void setUpProcess();

// The open-file limit in force (-1: none).
long openFileLimit();

// Gives the heap's freed memory back to the system (may take a few milliseconds).
void giveBackFreedMemory();

} // namespace velmora::service
