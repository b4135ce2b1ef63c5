// How the process hands memory back: called once at the start of a program that converts.
#pragma once

namespace pictavo {

// Buffers of a quarter megabyte and more (pictures, encoded pages) are mapped on their own and returned to the
// system when freed. Left to itself the allocator raises that bar after the first large free and then serves
// such buffers from the heap, whose holes it cannot give back: memory would grow with the number of pages.
void KeepLargeBuffersOutOfTheHeap();

} // namespace pictavo
