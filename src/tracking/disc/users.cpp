#include "tracking/disc/users.h"

#include <utility>

#include "lib/xml.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"
#include "tracking/disc/document_text.h"
#include "tracking/disc/scotracking.h"

namespace drovane {

TUser::TUser(std::u16string login, std::u16string password, std::u16string date)
    : Login(std::move(login)), Password(std::move(password)), Date(std::move(date)) {
  if (Date.empty()) Date = TodayDdMmYyyy();
}

std::u16string TUser::ToXml(std::u16string_view indent) const {
  std::u16string out;
  TDocumentText text(out);
  text.Append(indent);
  text.Append(u"<");
  text.Append(ElementName);
  text.Append(u" ");
  AppendAttribute(text, u"login", Login);
  text.Append(u" ");
  AppendAttribute(text, u"password", Password);
  text.Append(u" ");
  AppendAttribute(text, u"date", Date);
  text.Append(u" />");
  return out;
}

void TUsers::Add(std::u16string login, std::u16string password, std::u16string date) {
  if (login.empty() || password.empty()) return;
  Items.push_back(std::make_unique<TUser>(std::move(login), std::move(password), std::move(date)));
}

TWideStringArray TUsers::Logins() const {
  TWideStringArray logins;
  logins.reserve(Items.size());
  for (const auto& user : Items) AppendString(logins, user->Login);
  return logins;
}

void TUsers::LoadFromXml(std::u16string_view text) {
  TNativeXml document;
  document.LoadFromText(NarrowAnsi(text));
  Items.clear();
  const TXmlNode& root = document.Root();
  for (int i = 0; const TXmlNode* child = root.Child(i); ++i)
    Add(WideAttribute(*child, "login"), WideAttribute(*child, "password"), WideAttribute(*child, "date"));
}

std::u16string TUsers::ToXml(std::u16string_view indent) const {
  std::u16string out(kXmlDeclaration);
  out.append(u"\r\n");
  // A comment may hold no "--" and may not end with "-" before its "-->".
  std::u16string comment_id = CommentSafe(CdromId);
  if (comment_id.ends_with(u'-')) comment_id += u' ';
  out.append(u"<!-- Utilisateur du cdrom : ");
  out.append(comment_id);
  out.append(u"-->\r\n<");
  out.append(ElementName);
  out.append(u" cdrom_id=\"");
  out.append(EscapeAttribute(CdromId));
  out.append(u"\">\r\n");
  for (const auto& user : Items) {
    out.append(user->ToXml(indent));
    out.append(u"\r\n");
  }
  out.append(u"</");
  out.append(ElementName);
  out += u'>';
  return out;
}

}  // namespace drovane
