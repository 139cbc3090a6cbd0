// The locking rules of picture buffers, shared by system-memory and texture buffers.
#include "platform/media/picture_buffer.h"

#include <mferror.h>

#include <cstdlib>
#include <cstring>

namespace platform::media {

// Offers one mapped picture in two forms: rows without padding through Lock, and the memory with
// its own pitch through Lock2D. The first lock maps the picture and fixes the form, further locks
// of that form share the mapping, and the last unlock ends it. When the pitch is wider than a row,
// Lock works on a copy that the last Unlock writes back. The lock state, the mapping and the copy
// are all guarded by mutex_.
template <class... Extra>
void PictureBuffer<Extra...>::PackRows(const MappedPicture& from, BYTE* to) const {
    for (UINT row = 0; row < layout_.rows; ++row)
        std::memcpy(to + size_t(row) * layout_.rowBytes, from.start + size_t(row) * from.stride, layout_.rowBytes);
}

// Reverses PackRows and leaves the padding alone. Both go in memory order, so a bottom-up picture
// has its bottom row first in the packed copy.
template <class... Extra>
void PictureBuffer<Extra...>::UnpackRows(const BYTE* from, const MappedPicture& to) const {
    for (UINT row = 0; row < layout_.rows; ++row)
        std::memcpy(to.start + size_t(row) * to.stride, from + size_t(row) * layout_.rowBytes, layout_.rowBytes);
}

// With four rows, a stride of 64 and a length of 256, a bottom-up picture gives start + 192 and a
// pitch of -64; four steps then end at start.
template <class... Extra>
void PictureBuffer<Extra...>::Scanline0(const MappedPicture& mapped, BYTE** scanline0, LONG* pitch) {
    if (mapped.bottomUp) {
        // The last row in memory is the top of the picture, and each next row lies one stride lower.
        *scanline0 = mapped.start + size_t(mapped.length) - size_t(mapped.stride);
        *pitch = -mapped.stride;
    } else {
        *scanline0 = mapped.start;
        *pitch = mapped.stride;
    }
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) {
    if (!buffer) return E_POINTER;
    std::lock_guard guard(mutex_);
    if (locked_ == Locked::Picture) return MF_E_INVALIDREQUEST;
    if (locked_ == Locked::No) {
        // Lock does not say how the bytes will be used, so the picture is mapped for both: packing
        // reads the rows and Unlock may write them back.
        if (HRESULT hr = Map(true, true, &mapped_); FAILED(hr)) return hr;
        // Without padding packed_ stays empty, which is how the code below and Unlock know that
        // the caller works on the mapped memory itself.
        if (DWORD(mapped_.stride) != layout_.rowBytes) {
            packed_.resize(layout_.ContiguousLength());
            PackRows(mapped_, packed_.data());
        }
        locked_ = Locked::Packed;
    }
    ++lockCount_;
    *buffer = packed_.empty() ? mapped_.start : packed_.data();
    // The size reported is that of the packed rows, even where the mapping is longer because of
    // its padding.
    if (maxLength) *maxLength = layout_.ContiguousLength();
    if (currentLength) *currentLength = currentLength_;
    return S_OK;
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::Unlock() {
    std::lock_guard guard(mutex_);
    if (locked_ != Locked::Packed) return MF_E_INVALIDREQUEST;
    if (--lockCount_ == 0) {
        // The copy goes back before Unmap, while the mapping is still valid. Clearing packed_ lets
        // the next Lock decide afresh whether it needs a copy.
        if (!packed_.empty()) UnpackRows(packed_.data(), mapped_);
        packed_.clear();
        Unmap(true);
        locked_ = Locked::No;
    }
    return S_OK;
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::GetCurrentLength(DWORD* currentLength) {
    if (!currentLength) return E_POINTER;
    std::lock_guard guard(mutex_);
    *currentLength = currentLength_;
    return S_OK;
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::SetCurrentLength(DWORD currentLength) {
    std::lock_guard guard(mutex_);
    // The limit is the packed size, not the mapped length with its padding.
    if (currentLength > layout_.ContiguousLength()) return E_INVALIDARG;
    currentLength_ = currentLength;
    return S_OK;
}

// Asks for read and write access, so the picture counts as written even if the caller only reads.
// Unlock2D ends this lock too.
template <class... Extra>
HRESULT PictureBuffer<Extra...>::Lock2D(BYTE** scanline0, LONG* pitch) {
    BYTE* start;
    DWORD length;
    return Lock2DSize(MF2DBuffer_LockFlags_ReadWrite, scanline0, pitch, &start, &length);
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::Lock2DSize(MF2DBuffer_LockFlags lockFlags, BYTE** scanline0, LONG* pitch,
                                            BYTE** bufferStart, DWORD* bufferLength) {
    if (!scanline0 || !pitch || !bufferStart || !bufferLength) return E_POINTER;
    // Flags outside the lock type are masked off; a call that names neither reading nor writing is
    // refused.
    const int access = lockFlags & MF2DBuffer_LockFlags_LockTypeMask;
    if (access == 0) return E_INVALIDARG;
    const bool write = access & MF2DBuffer_LockFlags_Write;
    std::lock_guard guard(mutex_);
    if (locked_ == Locked::Packed) return MF_E_INVALIDREQUEST;
    if (locked_ == Locked::No) {
        if (HRESULT hr = Map(access & MF2DBuffer_LockFlags_Read, write, &mapped_); FAILED(hr)) return hr;
        // Set only once Map has succeeded, so a failure leaves the buffer unlocked.
        locked_ = Locked::Picture;
        wrote_ = false;
    }
    // Collects over nested locks: one writer among several readers is enough for the last Unlock2D
    // to pass true to Unmap.
    wrote_ = wrote_ || write;
    ++lockCount_;
    Scanline0(mapped_, scanline0, pitch);
    *bufferStart = mapped_.start;
    *bufferLength = mapped_.length;
    return S_OK;
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::Unlock2D() {
    std::lock_guard guard(mutex_);
    if (locked_ != Locked::Picture) return MF_E_INVALIDREQUEST;
    if (--lockCount_ == 0) {
        Unmap(wrote_);
        locked_ = Locked::No;
    }
    return S_OK;
}

template <class... Extra>
HRESULT PictureBuffer<Extra...>::GetContiguousLength(DWORD* length) {
    if (!length) return E_POINTER;
    *length = layout_.ContiguousLength();
    return S_OK;
}

template <class... Extra>
void* PictureBuffer<Extra...>::FindPicture(REFIID riid) {
    // The two interfaces are separate bases at different addresses, so each needs its own cast
    // before the pointer becomes void. IMF2DBuffer2 derives from IMF2DBuffer, and one pointer
    // serves both.
    if (riid == __uuidof(IMFMediaBuffer)) return static_cast<IMFMediaBuffer*>(this);
    if (riid == __uuidof(IMF2DBuffer2) || riid == __uuidof(IMF2DBuffer)) return static_cast<IMF2DBuffer2*>(this);
    return nullptr;
}

// The member definitions are in a source file, so every argument list in use must be instantiated
// here; another one would fail to link.
template class PictureBuffer<>;
template class PictureBuffer<IMFDXGIBuffer>;

} // namespace platform::media
