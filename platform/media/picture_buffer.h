#pragma once

// Picture buffers: the locking rules of IMFMediaBuffer and IMF2DBuffer2 over a picture whose memory a
// subclass maps. Lock gives the rows packed (copied when the picture's pitch is wider), Lock2D the picture
// itself; a buffer locked one way refuses the other until it is unlocked.
#include <mutex>
#include <vector>

#include <mfobjects.h>

#include "platform/media/com_object.h"
#include "platform/media/picture_format.h"

namespace platform::media {

struct MappedPicture {
    BYTE* start = nullptr; // the first byte of the memory, rows in memory order
    LONG stride = 0;       // bytes from one row in memory to the next, at least the row bytes
    DWORD length = 0;      // bytes from start to the end of the memory
    bool bottomUp = false; // scan line 0 is the last row in memory
};

template <class... Extra>
class PictureBuffer : public ComObject<IMFMediaBuffer, IMF2DBuffer2, Extra...> {
public:
    explicit PictureBuffer(PictureLayout layout) : layout_(layout) {}

    HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) override;
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) override;

    HRESULT STDMETHODCALLTYPE Lock2D(BYTE** scanline0, LONG* pitch) override;
    HRESULT STDMETHODCALLTYPE Unlock2D() override;
    HRESULT STDMETHODCALLTYPE GetContiguousLength(DWORD* length) override;
    HRESULT STDMETHODCALLTYPE Lock2DSize(MF2DBuffer_LockFlags lockFlags, BYTE** scanline0, LONG* pitch,
                                         BYTE** bufferStart, DWORD* bufferLength) override;

protected:
    // Makes the picture's memory reachable; Unmap ends that, keeping what was written when wrote is set.
    virtual HRESULT Map(bool read, bool write, MappedPicture* mapped) = 0;
    virtual void Unmap(bool wrote) = 0;
    // Whether the memory is laid out without padding, known without mapping it.
    virtual bool Contiguous() const = 0;

    void* FindPicture(REFIID riid);

    const PictureLayout layout_;

private:
    enum class Locked { No, Packed, Picture };
    void PackRows(const MappedPicture& from, BYTE* to) const;
    void UnpackRows(const BYTE* from, const MappedPicture& to) const;
    static void Scanline0(const MappedPicture& mapped, BYTE** scanline0, LONG* pitch);

    std::mutex mutex_;
    Locked locked_ = Locked::No;
    int lockCount_ = 0;
    bool wrote_ = false;
    MappedPicture mapped_;
    std::vector<BYTE> packed_; // the rows of a padded picture while it is locked packed
    DWORD currentLength_ = 0;
};

} // namespace platform::media
