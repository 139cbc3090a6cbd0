/*
 * Defines the failure codes as typed constants, so they can be compared with an HRESULT without a
 * cast. The top bit is set in each value, which makes FAILED true for all of them, including those
 * that merely steer the flow of samples.
 */
#pragma once

// Media Foundation status codes, with their Windows values.
#include <winerror.h>

// The literal is too large for a signed 32-bit integer, hence the unsigned suffix and the explicit
// cast to the negative HRESULT.
constexpr HRESULT MF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D36B1u);
constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
constexpr HRESULT MF_E_NOTACCEPTING = static_cast<HRESULT>(0xC00D36B5u);
constexpr HRESULT MF_E_NOT_INITIALIZED = static_cast<HRESULT>(0xC00D36B6u);
constexpr HRESULT MF_E_NO_MORE_TYPES = static_cast<HRESULT>(0xC00D36B9u);
constexpr HRESULT MF_E_UNEXPECTED = static_cast<HRESULT>(0xC00D36BBu);
constexpr HRESULT MF_E_INVALIDTYPE = static_cast<HRESULT>(0xC00D36BDu);
constexpr HRESULT MF_E_INVALIDINDEX = static_cast<HRESULT>(0xC00D36BFu);
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = static_cast<HRESULT>(0xC00D36C9u);
constexpr HRESULT MF_E_NO_SAMPLE_DURATION = static_cast<HRESULT>(0xC00D36CAu);
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
constexpr HRESULT MF_E_SAMPLEALLOCATOR_EMPTY = static_cast<HRESULT>(0xC00D4A3Eu);

constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = static_cast<HRESULT>(0xC00D6D60u);
constexpr HRESULT MF_E_TRANSFORM_STREAM_CHANGE = static_cast<HRESULT>(0xC00D6D61u);
// The ordinary answer of ProcessOutput when a transform has used up its input: the caller feeds
// another sample and carries on.
constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = static_cast<HRESULT>(0xC00D6D72u);
constexpr HRESULT MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING = static_cast<HRESULT>(0xC00D6D74u);

// The DXGI device manager's codes: no device set yet, the device was replaced since the handle was opened,
// another handle holds the lock.
constexpr HRESULT MF_E_DXGI_DEVICE_NOT_INITIALIZED = static_cast<HRESULT>(0x80041000u);
// Recovery is to close the old handle and open a new one, then rebuild whatever was made on the
// former device.
constexpr HRESULT MF_E_DXGI_NEW_VIDEO_DEVICE = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT MF_E_DXGI_VIDEO_DEVICE_LOCKED = static_cast<HRESULT>(0x80041002u);
