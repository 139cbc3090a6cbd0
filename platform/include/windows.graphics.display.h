/*
 * Describes the colour abilities of a view's display and reports when they change.
 * IDisplayInformation5 hands out the IAdvancedColorInfo and registers change handlers, while
 * IDisplayInformation fetches the colour profile asynchronously as a stream. The two are separate
 * interfaces, so code holding one gets to the other by QueryInterface.
 */
#pragma once

// The display that a view is shown on, at the binary interface: its advanced-colour information, the event of
// its change, and its colour profile.
#include <eventtoken.h>
#include <spx_uuid.h>
#include <windows.foundation.h>
#include <windows.storage.streams.h>

namespace ABI::Windows::Graphics::Display {

enum class AdvancedColorKind : int {
    AdvancedColorKind_StandardDynamicRange = 0,
    AdvancedColorKind_WideColorGamut = 1,
    AdvancedColorKind_HighDynamicRange = 2
};
enum class HdrMetadataFormat : int { HdrMetadataFormat_Hdr10 = 0, HdrMetadataFormat_Hdr10Plus = 1 };

struct IAdvancedColorInfo : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAdvancedColorKind(AdvancedColorKind* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RedPrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GreenPrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluePrimary(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WhitePoint(Foundation::Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaxLuminanceInNits(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MinLuminanceInNits(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SdrWhiteLevelInNits(FLOAT* value) = 0;
    // The HRESULT tells whether the question could be answered, and result holds the answer, so
    // S_OK with 0 means no. A boolean is one byte, unlike the four-byte BOOL, so the two cannot
    // stand in for each other behind the pointer.
    virtual HRESULT STDMETHODCALLTYPE IsHdrMetadataFormatCurrentlySupported(HdrMetadataFormat format,
                                                                            boolean* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsAdvancedColorKindAvailable(AdvancedColorKind kind, boolean* result) = 0;
};
SPX_DEFINE_UUID(IAdvancedColorInfo, "8797DCFB-B229-4081-AE9A-2CC85E34AD6A");

// Declared ahead of its definition because the handler type below names a pointer to it.
struct IDisplayInformation;
using ColorInfoChangedHandler = Foundation::ITypedEventHandler<IDisplayInformation*, IInspectable*>;

struct IDisplayInformation5 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetAdvancedColorInfo(IAdvancedColorInfo** value) = 0;
    // The handler's second argument is a bare IInspectable without colour members, so a handler
    // learns the new state by asking its sender for IDisplayInformation5 and calling
    // GetAdvancedColorInfo. Keep the token, since removal identifies the registration by it and
    // not by the handler pointer.
    virtual HRESULT STDMETHODCALLTYPE add_AdvancedColorInfoChanged(ColorInfoChangedHandler* handler,
                                                                   EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AdvancedColorInfoChanged(EventRegistrationToken token) = 0;
};
SPX_DEFINE_UUID(IDisplayInformation5, "3A5442DC-2CDE-4A8D-80D1-21DC5ADCC1AA");

using ColorProfileOperation = Foundation::IAsyncOperation<Storage::Streams::IRandomAccessStream*>;
using ColorProfileHandler = Foundation::IAsyncOperationCompletedHandler<Storage::Streams::IRandomAccessStream*>;

struct IDisplayInformation : IInspectable {
    // The stream comes from the operation's GetResults after completion, not from this call.
    virtual HRESULT STDMETHODCALLTYPE GetColorProfileAsync(ColorProfileOperation** operation) = 0;
};
SPX_DEFINE_UUID(IDisplayInformation, "BED112AE-ADC3-4DC9-AE65-851F4D7D4799");

} // namespace ABI::Windows::Graphics::Display

// Interface identifiers of the generic instances used here.
SPX_DEFINE_UUID(ABI::Windows::Graphics::Display::ColorInfoChangedHandler, "86C4F619-67B6-51C7-B30D-D8CF13625327");
SPX_DEFINE_UUID(ABI::Windows::Graphics::Display::ColorProfileOperation, "430ECECE-1418-5D19-81B2-5DDB381603CC");
// Must differ from the operation's identifier above, as handler and operation are distinct
// interfaces even though they share a result type.
SPX_DEFINE_UUID(ABI::Windows::Graphics::Display::ColorProfileHandler, "398C4183-793D-5B00-819B-4AEF92485E94");
