// The solid form's writer in a build without liblzma's encoder: it refuses, saying why.
#include "SolidStream.h"
#include "SolidWriter.h"

void WriteSolidValue(TStream&, int32_t, TStream&, const SolidOptions&) {
    throw ESolidError("Solid payload: this program was built without the xz encoder and writes the blocks form only");
}
