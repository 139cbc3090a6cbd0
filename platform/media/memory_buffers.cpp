// Buffers in system memory: plain byte buffers and picture buffers with padded rows.
#include <mutex>
#include <vector>

#include <mfapi.h>
#include <mferror.h>

#include "platform/media/picture_buffer.h"

namespace platform::media {
namespace {

// Provides two buffers over system memory: a flat byte array and a picture with padded rows. The
// flat one hands out its storage directly and merely counts locks. The picture one supplies memory
// through Map and leaves the locking, packing and length rules to PictureBuffer. Both size their
// storage at construction and do not resize it, so a pointer stays valid as long as the buffer
// lives.
class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
public:
    explicit MemoryBuffer(DWORD maxLength) : bytes_(maxLength) {}

    HRESULT STDMETHODCALLTYPE Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (!buffer) return E_POINTER;
        std::lock_guard guard(mutex_);
        // Locks nest and do not exclude one another; the count lets Unlock refuse a call that has
        // no matching Lock.
        ++locks_;
        *buffer = bytes_.data();
        if (maxLength) *maxLength = DWORD(bytes_.size());
        if (currentLength) *currentLength = currentLength_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override {
        std::lock_guard guard(mutex_);
        if (locks_ == 0) return MF_E_INVALIDREQUEST;
        --locks_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* currentLength) override {
        if (!currentLength) return E_POINTER;
        std::lock_guard guard(mutex_);
        *currentLength = currentLength_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD currentLength) override {
        std::lock_guard guard(mutex_);
        // The length is bookkeeping within the fixed storage: a larger value is refused, and no
        // bytes are changed.
        if (currentLength > bytes_.size()) return E_INVALIDARG;
        currentLength_ = currentLength;
        return S_OK;
    }

protected:
    void* Find(REFIID riid) override {
        return riid == __uuidof(IMFMediaBuffer) ? static_cast<IMFMediaBuffer*>(this) : nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<BYTE> bytes_;
    DWORD currentLength_ = 0;
    int locks_ = 0;
};

// Rows start at multiples of this many bytes, so that a picture buffer's pitch is in general wider than its
// rows and callers must honour it.
constexpr UINT kRowAlignment = 64;

class SystemPictureBuffer final : public PictureBuffer<> {
public:
    // Rounds the row bytes up to the alignment: 100 gives (100 + 63) / 64 * 64 = 128, while 128
    // stays 128. stride_ must stay declared before bytes_, whose size is computed from it.
    SystemPictureBuffer(PictureLayout layout, bool bottomUp)
        : PictureBuffer(layout), stride_((layout.rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment),
          bottomUp_(bottomUp), bytes_(size_t(stride_) * layout.rows) {}

protected:
    // The access wanted makes no difference, as the memory is reachable all the time; for the same
    // reason Unmap has nothing to write back.
    HRESULT Map(bool, bool, MappedPicture* mapped) override {
        *mapped = {bytes_.data(), LONG(stride_), DWORD(bytes_.size()), bottomUp_};
        return S_OK;
    }
    void Unmap(bool) override {}
    // True when the row bytes are already a multiple of the alignment, as for 1920-byte rows.
    bool Contiguous() const override { return stride_ == layout_.rowBytes; }
    void* Find(REFIID riid) override { return FindPicture(riid); }

private:
    const UINT stride_;
    const bool bottomUp_;
    std::vector<BYTE> bytes_;
};

} // namespace
} // namespace platform::media

HRESULT WINAPI MFCreateMemoryBuffer(DWORD maxLength, IMFMediaBuffer** buffer) {
    return platform::media::Hand<IMFMediaBuffer>(new platform::media::MemoryBuffer(maxLength), buffer);
}

HRESULT WINAPI MFCreate2DMediaBuffer(DWORD width, DWORD height, DWORD fourCC, BOOL bottomUp, IMFMediaBuffer** buffer) {
    using namespace platform::media;
    if (!buffer) return E_POINTER;
    const PictureFormat* format = FindPictureFormat(fourCC);
    if (!format) return MF_E_INVALIDMEDIATYPE;
    // Gives no layout for a zero size, an odd 4:2:0 size or a picture of more than 0x7FFFFFFF
    // bytes.
    const auto layout = LayOut(*format, width, height);
    // A picture with a chroma plane has no bottom-up form.
    if (!layout || (bottomUp && format->chromaPlane)) return E_INVALIDARG;
    return Hand<IMFMediaBuffer>(new SystemPictureBuffer(*layout, bottomUp), buffer);
}
