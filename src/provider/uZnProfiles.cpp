// The session user's profile document and its image, kept in numbered parts in the database
// and written back as files in the start folder. Every file name made from the user name or
// the profile is a bare name inside its folder.
#include <string>

#include "database/uDBManager.h"
#include "database/uXDS.h"
#include "platform/uDataFiles.h"
#include "platform/uPaths.h"
#include "platform/uText.h"
#include "provider/uZnProvider.h"
#include "session/uGeneralFunctions.h"

namespace qrv {

namespace {

XmlDocPtr ErrorDocument(const std::string& message) {
  auto doc = std::make_unique<XmlDoc>();
  SetNodeText(doc->CreateRoot("error"), message);
  return doc;
}

}  // namespace

std::string TZnProvider::SaveUserProfile(const std::string& profilefile) {
  if (!FileExists(profilefile)) return profilefile + " does not exists";
  const std::string user = gf().username;
  const std::string where = gf().SQLLower + "(username) = :u";
  const TBindValues key{{LowerCase(user)}};
  try {
    // Names are checked before anything is written.
    SafeJoinInside(gf().StartPath, user + ".xml");
    // The client's file is read once, from the descriptor its checks were made on (a regular
    // file, none of the program's own, never waited on), and those bytes are what is stored.
    const std::string bytes = ReadDataFile(TDataFile::OpenNamed(profilefile, TDataPlaces::AnyPlace()));
    XmlDoc profile;
    profile.LoadXml(bytes);
    const std::string imagefile = Attr(profile.Root(), "imagefile");
    const std::string image =
        imagefile.empty() ? "" : SafeJoinInside(ExtractFilePath(profilefile), imagefile);

    x->close();
    x->Submit("username", user, "c");
    x->AddOrEdit("znuserprofile", where, key);
    dbm->WriteParts("userprofile", "znuserprofile", where, bytes, false, key);
    gf().DoDebug->Msg("Profile Updated");
    if (!image.empty() && FileExists(image)) {
      x->Submit("username", user, "c");
      x->AddOrEdit("znuserprofileimage", where, key);
      dbm->WriteBlob("userimage", "znuserprofileimage", where, image, key);
      gf().DoDebug->Msg("Image Updated for Profile");
    }
    return "done";
  } catch (const std::exception& e) {
    gf().DoDebug->Msg(std::string("Error - ") + e.what());
    return e.what();
  }
}

XmlDocPtr TZnProvider::GetUserProfile() {
  const std::string user = gf().username;
  const std::string where = gf().SQLLower + "(username) = :u";
  const TBindValues key{{LowerCase(user)}};
  try {
    const std::string file = SafeJoinInside(gf().StartPath, user + ".xml");
    dbm->ReadMemo("userprofile", "znuserprofile", where, file, key);
    auto doc = std::make_unique<XmlDoc>();
    doc->LoadXml(ReadFileToString(file));
    x->close();
    x->SetSqlText("select " + gf().SqlNull + "(count(*), 0) as cnt from znuserprofileimage where " + where);
    x->parambyname("u").SetAsString(LowerCase(user));
    x->open();
    const int64_t parts = x->fieldbyname("cnt").AsInteger();
    x->close();
    if (parts > 0) {
      const std::string image =
          SafeJoinInside(gf().StartPath, user + "." + Attr(doc->Root(), "imgfileext"));
      dbm->ReadBlob("userimage", "znuserprofileimage", where, image, key);
      SetAttr(doc->Root(), "imgfilename", image);
    }
    return doc;
  } catch (const std::exception& e) {
    x->close();
    return ErrorDocument(e.what());
  }
}

}  // namespace qrv
