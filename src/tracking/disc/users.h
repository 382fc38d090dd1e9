// TUsers and TUser, for the player of Flash course discs: the learners known
// on this machine (login, password and the date on which each was added) and
// the users document they write and read. Passwords are kept readable: the
// menu movie receives the list and checks what a learner types against it
// itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/arraylib.h"

namespace drovane {

class TUser {
 public:
  // An empty date becomes today as "dd/mm/yyyy" with the system's date separator.
  TUser(std::u16string login, std::u16string password, std::u16string date);

  std::u16string ElementName = u"user";
  std::u16string Login;
  std::u16string Password;
  std::u16string Date;

  // indent, then the element on one line without line end, a space before "/>".
  std::u16string ToXml(std::u16string_view indent) const;
};

using TUserList = std::vector<std::unique_ptr<TUser>>;

class TUsers {
 public:
  TUserList Items;
  // The identifier of the course disc ("cdrom"), written as the users
  // document's cdrom_id; the store sets it to the run-time object's TrackingId.
  std::u16string CdromId = u"cd_id";
  std::u16string ElementName = u"users";

  // Appends a learner when both login and password are not empty; an existing
  // login is added again.
  void Add(std::u16string login, std::u16string password, std::u16string date);
  TWideStringArray Logins() const;

  // Replaces the list with the learners of a users document (parsed with
  // Utf8Mode off). A malformed text raises EXmlParseError and leaves the list.
  void LoadFromXml(std::u16string_view text);

  // The users document; no line end after its last line.
  std::u16string ToXml(std::u16string_view indent) const;
};

}  // namespace drovane
