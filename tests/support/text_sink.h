#pragma once
// An output sink that keeps all the text it is given, in order, whatever the thread; the types are
// dropped.
#include <mutex>
#include <string>

#include "core/output_sink.h"

namespace testsupport {

class TextSink : public IOutputSink {
  public:
    void OnOutputText(const std::wstring& strText, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strText += strText;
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
