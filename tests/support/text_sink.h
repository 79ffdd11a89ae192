#pragma once
// An output sink that keeps all the text it is given, in order, whatever the thread; the types are
// dropped.
#include <mutex>
#include <string>

#include "core/output_sink.h"
#include "support/wide_text.h"

namespace testsupport {

class TextSink : public IOutputSink {
  public:
    void OnOutputPieces(std::span<const std::u16string_view> pieces, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::u16string_view piece : pieces) {
            m_strText += testsupport::WideOf(piece);
        }
    }
    std::wstring Text() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strText;
    }

  private:
    mutable std::mutex m_mutex;
    std::wstring m_strText;
};

}  // namespace testsupport
