#pragma once

// The tests' one way to answer the program's file and folder dialogs: while
// a stub lives, every FileChooser request is kept and answered with the next
// planned paths (none planned: cancelled), or by a function of the request.
// No file dialog opens. Needs kalvor_widgets.
//
// GUI thread only; one stub at a time.

#include "framework/widgets/FileChooser.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace KalvorTest {

class FileChooserStub
{
public:
    // What a dialog was asked to show.
    struct Asked
    {
        FileChooser::Kind kind = FileChooser::Kind::OpenFile;
        QPointer<QWidget> parent;
        QString caption;
        QString start;
        QString filter;
        QString selectedFilter; // the filter it would have shown first
    };
    using Answerer = std::function<QStringList(const FileChooser::Request &request)>;

    FileChooserStub()
    {
        FileChooser::setChooser([this](const FileChooser::Request &request) { return answer(request); });
    }
    ~FileChooserStub() { FileChooser::setChooser({}); }
    FileChooserStub(const FileChooserStub &) = delete;
    FileChooserStub &operator=(const FileChooserStub &) = delete;

    // The next request not yet answered gets these paths; an empty path or
    // list cancels it.
    void answerNext(const QString &path) { m_planned.push_back(path.isEmpty() ? QStringList() : QStringList{path}); }
    void answerNext(const QStringList &paths) { m_planned.push_back(paths); }
    // Answers what nothing planned answers; null: cancel.
    void answerOthers(Answerer answerer) { m_others = std::move(answerer); }
    // With a selected filter: the filter the user picks.
    void pickFilter(const QString &filter) { m_filter = filter; }

    const QList<Asked> &requests() const { return m_requests; }
    Asked last() const { return m_requests.value(m_requests.size() - 1); }
    qsizetype plannedLeft() const { return qsizetype(m_planned.size()); }

private:
    QStringList answer(const FileChooser::Request &request)
    {
        m_requests << Asked{request.kind,    request.parent,
                            request.caption, request.start,
                            request.filter,  request.selectedFilter ? *request.selectedFilter : QString()};
        if (request.selectedFilter && !m_filter.isNull())
            *request.selectedFilter = m_filter;
        if (!m_planned.empty()) {
            QStringList planned = m_planned.front();
            m_planned.pop_front();
            return planned;
        }
        return m_others ? m_others(request) : QStringList();
    }

    std::deque<QStringList> m_planned;
    Answerer m_others;
    QString m_filter;
    QList<Asked> m_requests;
};

} // namespace KalvorTest
