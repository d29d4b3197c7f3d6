// Catalogue writers that are not built yet: until each lands in its own file, its catalogue is skipped whole,
// so a report still splits into the frame's files and the reader stays in step.
#include "morvex/ddr_splitter.h"

void DdrSplitter::parseThemeCatalog() { skipElement(); }
