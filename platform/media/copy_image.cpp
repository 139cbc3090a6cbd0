// MFCopyImage: rows of a picture between two pitches.
#include <cstring>

#include <mfapi.h>

// Copies a picture row by row and leaves the padding between rows untouched; a negative stride
// steps backwards through memory.
extern "C" HRESULT WINAPI MFCopyImage(BYTE* destination, LONG destinationStride, const BYTE* source, LONG sourceStride,
                                      DWORD widthInBytes, DWORD lines) {
    if (lines && widthInBytes && (!destination || !source)) return E_POINTER;
    // The row is widened to a signed type first: an unsigned product would turn a stride of -64
    // into a huge offset.
    for (DWORD row = 0; row < lines; ++row)
        std::memcpy(destination + ptrdiff_t(row) * destinationStride, source + ptrdiff_t(row) * sourceStride,
                    widthInBytes);
    return S_OK;
}
