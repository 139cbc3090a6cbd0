#pragma once

// An operation of the layer that runs its work on a background thread (layer-internal): it completes with what
// the work returns, or fails with what the work throws.
#include <exception>
#include <utility>

#include "winrt/Windows.Foundation.h"

namespace platform::winrt {

template <class Work>
::winrt::Windows::Foundation::IAsyncOperation<::winrt::Windows::Foundation::IInspectable> InBackground(Work work) {
    using Operation = ::winrt::Windows::Foundation::IAsyncOperation<::winrt::Windows::Foundation::IInspectable>;
    auto operation = Operation::make_pending();
    ::winrt::impl::run_in_background([state = operation.state(), work = std::move(work)] {
        try {
            state->complete(work());
        } catch (...) {
            state->fail(std::current_exception());
        }
    });
    return operation;
}

} // namespace platform::winrt
