#pragma once
// Small log-sink interface of the dialogs' log panes, and a holder of one such sink.
#include <string>

class CLog {
public:
    CLog() = default;
    virtual ~CLog() = default;
    // Appends text to the current line.
    virtual void Write(const std::string& text) = 0;
    // Starts a new line with text.
    virtual void WriteLine(const std::string& text) = 0;
    virtual void Clear() = 0;
};

class CLoggable {
public:
    explicit CLoggable(CLog* log = nullptr, bool owned = false) : m_pLog(log), m_bOwned(owned) {}
    virtual ~CLoggable();
    CLoggable(const CLoggable&) = delete;
    CLoggable& operator=(const CLoggable&) = delete;

    // Deletes the current log when owned (unless it is the one given), then takes log and owned.
    virtual void SetLog(CLog* log, bool owned);
    virtual CLog* GetLog() { return m_pLog; }

    void Write(const std::string& text);
    void WriteLine(const std::string& text);
    void Clear();

private:
    CLog* m_pLog;
    bool m_bOwned;
};
