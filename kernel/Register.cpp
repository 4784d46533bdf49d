/*
 * Connects the kernel's services to the dispatcher by name and declares the database tables and
 * columns the program needs. It only hands over function pointers and descriptions; no service
 * runs here. Services reach one another through these names, so the registration has to come
 * before the first call.
 */
#include "kernel/Register.h"

#include "framework/Administration.h"
#include "framework/DatabaseCheck.h"
#include "framework/GlobalEvents.h"
#include "framework/Service.h"
#include "kernel/QEL3DatLoginV1.h"
#include "kernel/QEL3KernelV1.h"
#include "kernel/QEL3WebLoginV1.h"
#include "kernel/QEL3UserV1.h"
#include "kernel/QEL3WebProfilePages.h"
#include "kernel/QEL3WebUserV1.h"
#include "kernel/portal/QEL3DatPortInfoV1.h"
#include "kernel/portal/QEL3WebPortLoginV1.h"

void RegisterKernelServices() {
  // The text is the name callers use: the data sets of QEL3WebUserV1, for example, name
  // "QEL3UserV1" as their service. Renaming an entry here means changing those places too.
  xqel::RegisterServiceEntry("QEL3KernelV1", &QEL3KernelV1_XML_Execute);
  // The kernel is handed over a second time, directly, as the source of profiles for the
  // administration settings.
  xQELAdministration_SetProfileKernel(&QEL3KernelV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatLoginV1", &QEL3DatLoginV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebLoginV1", &QEL3WebLoginV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatPortInfoV1", &QEL3DatPortInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatProfilInfoV1", &QEL3DatProfilInfoV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3UserV1", &QEL3UserV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebUserV1", &QEL3WebUserV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebPortLoginV1", &QEL3WebPortLoginV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebProfileSettingsV1", &QEL3WebProfileSettingsV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebShowProfileTxtV1", &QEL3WebShowProfileTxtV1_XML_Execute);
  // Gives the copy event its handler, so code that raises the event needs no direct tie to
  // CopyDatabaseFile.
  xQELGlobalEvents_Set_OnCopyDBEvent(&CopyDatabaseFile);
  // The kernel's tables as its statements read and write them (and the
  // captured examples beside them): the groups and rights are only read.
  xqel::RequireUserTables(
      "xQELKernel",
      {{.table = "S_SESSION",
        .columns = {"SESSIONID_", "USERID_", "STARTDATE_", "STARTTIME_", "LASTVISITDATE_", "LASTVISITTIME_"}},
       {.table = "S_SESSIONVAR", .columns = {"SESSIONID_", "ASESSIONVARKEY_", "ASESSIONVARVALUE_"}},
       {.table = "U_USER", .columns = {"USERNAME_", "PASSWORD_", "USERID_", "PROFILEIDS_", "USERGROUPNAME_"}},
       {.table = "U_GROUPS", .columns = {"GROUPNAME_", "RIGHTS_"}, .written = false},
       {.table = "U_RIGHTS", .columns = {"RIGHT_", "INHERITEDFROM_"}, .written = false},
       {.table = "U_PROFILE", .columns = {"PROFILEID_", "APROFILEKEY_", "APROFILEVALUE_"}},
       {.table = "L_LOGGING",
        .columns = {"ID_", "SESSIONID_", "USERNAME_", "RECEIVER_", "TEXT_", "SENDER_", "DATETIME_",
                    "DATETIMESTARTOFTHREAD_", "REMOTEADDR_", "REMOTEHOST_", "ERRCODE_", "ERRCODEINTERNAL_",
                    "ERRMESSAGEINTERNAL_", "XMLINPUT_"}}});
  // These samples belong to a different database than the kernel's tables, hence the separate call
  // with its own name.
  xqel::RequireUserTables("xQELDocAndTest",
                          {{.table = "D_XMLBEHAVIOUR",
                            .columns = {"APPNAME_", "SAMPLENAME_", "DESCRIPTION_", "INPUTSAMPLE_", "OUTPUTSAMPLE_",
                                        "REMARK_", "EXPECTEDRESULT_"}}});
}
