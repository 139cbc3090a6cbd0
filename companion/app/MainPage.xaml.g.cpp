// The page's markup bound to its members: what the markup compiler writes for MainPage.xaml.
#include <winrt/Windows.UI.Xaml.h>

#include "companion/app/MainPage.h"

namespace SXClientApp {

void MainPage::InitializeComponent() {
    if (m_componentLoaded) return;
    m_componentLoaded = true;
    winrt::Windows::UI::Xaml::Application::LoadComponent(*this,
                                                         winrt::Windows::Foundation::Uri(L"ms-appx:///MainPage.xaml"));
    auto find = [this](wchar_t const* elementName) { return FindName(elementName); };
    // The compiled binding: the combo box shows the mode list once the page loads.
    Loaded([this](IInspectable const&, IInspectable const&) { comboViewMode.ItemsSource(listViewMode); });
    Connect(1, nullptr);
    Connect(2, find(L"AboutText"));
    Connect(3, find(L"ReturnValue"));
    Connect(4, find(L"comboViewMode"));
    Connect(5, find(L"InfoButton"));
}

void MainPage::Connect(int32_t connectionId, IInspectable const& target) {
    switch (connectionId) {
    case 1:
        Loaded([this](IInspectable const& sender, IInspectable const& args) {
            eventMainPageLoaded(sender, RoutedEventArgs(args));
        });
        break;
    case 2: AboutText = target.as<TextBlock>(); break;
    case 3: ReturnValue = target.as<TextBlock>(); break;
    case 4:
        comboViewMode = target.as<ComboBox>();
        comboViewMode.SelectionChanged([this](IInspectable const& sender, SelectionChangedEventArgs const& args) {
            eventViewModeChange(sender, args);
        });
        break;
    case 5: InfoButton = target.as<Button>(); break;
    default: break;
    }
}

} // namespace SXClientApp
