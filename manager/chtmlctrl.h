#pragma once
// The browser of the main dialog: shows the built-in welcome page in place of a placeholder child
// and turns "app:" links into commands for the program.
#include <QString>
#include <QTextBrowser>

class CHtmlCtrl : public QTextBrowser {
    Q_OBJECT
public:
    // The welcome page's resource number.
    static constexpr int kWelcomePage = 130;

    explicit CHtmlCtrl(QWidget* parent = nullptr);
    ~CHtmlCtrl() override;

    // Replaces parent's child whose objectName is id by this browser, in its place and with its id.
    // False when there is no such child.
    bool CreateFromStatic(const QString& id, QWidget* parent);

    // Shows a built-in page by its resource number ("qrc:/lumark/<n>.html").
    void LoadFromResource(int id);
    static QUrl ResourceUrl(int id);

    // A command of an "app:" link (the text after "app:").
    virtual void OnAppCmd(const QString& command);
    // The configuration page of m_strURL could not be opened: an error box.
    void OnConfigError();

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void AppCommand(const QString& command);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    QString m_strURL;
};
