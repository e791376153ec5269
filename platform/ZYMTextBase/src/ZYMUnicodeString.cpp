// The string class, with its construction and destruction observer.
#include "ZYMUnicodeString.h"
#include "ZYMTextBaseObserve.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Gives every string object a heap block of its own and reports its lifetime. Constructors and
// assignment get their text from Join, while operator+ joins once and hands the block to the
// adopting constructor, which avoids a second copy. The three constructors and the destructor
// report through Notify to one shared observer slot; assignment changes the text without a report.
struct ObserverSlot {
  std::atomic<ZYMTextBaseObserve::Observer> observer{nullptr};
  std::atomic<void*> context{nullptr};
};

ObserverSlot& TheObserver() {
  static ObserverSlot slot;
  return slot;
}

void Notify(ZYMTextBaseObserve::Event iEvent, const ZYMUnicodeString* iString) {
  ObserverSlot& slot = TheObserver();
  if (ZYMTextBaseObserve::Observer observer = slot.observer.load(std::memory_order_acquire))
    observer(iEvent, iString, iString->ConvertToChar(), slot.context.load());
}

// A NUL-terminated heap copy of the two parts, or null for an empty result.
char* Join(const char* iFirst, std::size_t iFirstLength, const char* iSecond,
           std::size_t iSecondLength) {
  std::size_t length = iFirstLength + iSecondLength;
  if (length == 0)
    return nullptr;
  char* text = static_cast<char*>(std::malloc(length + 1));
  if (!text)
    throw std::bad_alloc();
  // An empty part may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (iFirstLength)
    std::memcpy(text, iFirst, iFirstLength);
  if (iSecondLength)
    std::memcpy(text + iFirstLength, iSecond, iSecondLength);
  text[length] = '\0';
  return text;
}

} // namespace

ZYMTextBaseObserve::Observer ZYMTextBaseObserve::SetObserver(Observer iObserver, void* iContext) {
  ObserverSlot& slot = TheObserver();
  // Stored before the observer is exchanged in, so that a Notify that loads the new observer does
  // not miss its context.
  slot.context.store(iContext);
  return slot.observer.exchange(iObserver, std::memory_order_acq_rel);
}

ZYMUnicodeString::ZYMUnicodeString(const char* iText)
    : _Text(nullptr), _Length(iText ? std::strlen(iText) : 0) {
  // Members are initialised in declaration order, _Text first, so the copy waits until _Length is
  // known. Null text has length 0, which makes Join return null without reading it.
  _Text = Join(iText, _Length, nullptr, 0);
  Notify(ZYMTextBaseObserve::Event::Construct, this);
}

ZYMUnicodeString::ZYMUnicodeString(const ZYMUnicodeString& iOther)
    : _Text(Join(iOther._Text, iOther._Length, nullptr, 0)), _Length(iOther._Length) {
  Notify(ZYMTextBaseObserve::Event::Construct, this);
}

ZYMUnicodeString::ZYMUnicodeString(AdoptTag, char* iText, std::size_t iLength)
    : _Text(iText), _Length(iLength) {
  Notify(ZYMTextBaseObserve::Event::Construct, this);
}

ZYMUnicodeString::~ZYMUnicodeString() {
  // Reported before the free because the observer is handed the text.
  Notify(ZYMTextBaseObserve::Event::Destroy, this);
  std::free(_Text);
}

ZYMUnicodeString& ZYMUnicodeString::operator=(const ZYMUnicodeString& iOther) {
  if (this != &iOther) {
    // Copied before the old block is freed: if Join throws, this string keeps its text.
    char* text = Join(iOther._Text, iOther._Length, nullptr, 0);
    std::free(_Text);
    _Text = text;
    _Length = iOther._Length;
  }
  return *this;
}

ZYMUnicodeString ZYMUnicodeString::operator+(const ZYMUnicodeString& iOther) const {
  char* text = Join(_Text, _Length, iOther._Text, iOther._Length);
  return ZYMUnicodeString(AdoptTag{}, text, _Length + iOther._Length);
}

int ZYMUnicodeString::IsEqual(const char* iText) const {
  const char* text = iText ? iText : "";
  return std::strlen(text) == _Length && std::memcmp(ConvertToChar(), text, _Length) == 0;
}
