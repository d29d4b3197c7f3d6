#pragma once
// Hands the allocator's free memory back to the system after work that held much of it (a large compile): the
// plug-in lives as long as FileMaker, and the heap would otherwise stay at the largest peak it ever reached.
// Cheap when little is free, so it may be called after every compile.
void returnFreeMemory();
