-- The kernel database (alias xQELKernel): sessions and their variables, users,
-- groups, rights, profiles and the call log.
-- Passwords are stored as salted PBKDF2 hashes only (sample/README.md names them).

CREATE TABLE S_SESSION (
  SESSIONID_      TEXT NOT NULL PRIMARY KEY,
  USERID_         TEXT,
  STARTDATE_      TEXT,
  STARTTIME_      TEXT,
  LASTVISITDATE_  TEXT,
  LASTVISITTIME_  TEXT
);
CREATE INDEX S_SESSION_USERID ON S_SESSION (USERID_);
CREATE INDEX S_SESSION_LASTVISIT ON S_SESSION (LASTVISITDATE_, LASTVISITTIME_);

-- Variable names compare without regard to case, as the kernel reads them.
CREATE TABLE S_SESSIONVAR (
  SESSIONID_         TEXT NOT NULL,
  ASESSIONVARKEY_    TEXT NOT NULL COLLATE NOCASE,
  ASESSIONVARVALUE_  TEXT,
  PRIMARY KEY (SESSIONID_, ASESSIONVARKEY_)
);

CREATE TABLE U_USER (
  USERNAME_       TEXT NOT NULL,
  PASSWORD_       TEXT NOT NULL,
  USERID_         TEXT,
  PROFILEIDS_     TEXT,
  USERGROUPNAME_  TEXT
);
-- Rows made outside the kernel may lack an id; it is filled in at the first lookup.
CREATE UNIQUE INDEX U_USER_USERID ON U_USER (USERID_) WHERE USERID_ IS NOT NULL AND USERID_ <> '';
CREATE INDEX U_USER_USERNAME ON U_USER (USERNAME_ COLLATE NOCASE);

CREATE TABLE U_GROUPS (
  GROUPNAME_  TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
  RIGHTS_     TEXT
);

-- (R, X): holding right R also grants right X.
CREATE TABLE U_RIGHTS (
  RIGHT_          TEXT NOT NULL COLLATE NOCASE,
  INHERITEDFROM_  TEXT NOT NULL,
  PRIMARY KEY (RIGHT_, INHERITEDFROM_)
);

-- Keys are found without regard to case by the statements; the kernel then
-- compares them exactly along a profile chain.
CREATE TABLE U_PROFILE (
  PROFILEID_      INTEGER NOT NULL,
  APROFILEKEY_    TEXT NOT NULL COLLATE NOCASE,
  APROFILEVALUE_  TEXT,
  PRIMARY KEY (PROFILEID_, APROFILEKEY_)
);

CREATE TABLE L_LOGGING (
  ID_                     INTEGER PRIMARY KEY AUTOINCREMENT,
  SESSIONID_              TEXT,
  USERNAME_               TEXT,
  RECEIVER_               TEXT,
  TEXT_                   TEXT,
  SENDER_                 TEXT,
  DATETIME_               TEXT,
  DATETIMESTARTOFTHREAD_  TEXT,
  REMOTEADDR_             TEXT,
  REMOTEHOST_             TEXT,
  ERRCODE_                INTEGER,
  ERRCODEINTERNAL_        INTEGER,
  ERRMESSAGEINTERNAL_     TEXT,
  XMLINPUT_               TEXT
);

-- The default profiles.
INSERT INTO U_PROFILE VALUES (0, 'sysProfileIsInitialized', '1');
INSERT INTO U_PROFILE VALUES (0, 'sysProfileComment', 'Basic Common Profile');
INSERT INTO U_PROFILE VALUES (0, 'sysProfileIdentification', 'Basic');
INSERT INTO U_PROFILE VALUES (0, 'sysPreferredLanguage', 'ENGB');
INSERT INTO U_PROFILE VALUES (0, 'usrCountry', 'WW');
-- The locale (language_country) the online mode compares with the portal user's country.
INSERT INTO U_PROFILE VALUES (0, 'cmsLocale', 'en_GB');
-- The catalogue subset every user sees unless a profile chooses another.
INSERT INTO U_PROFILE VALUES (0, 'sysPartNoSubsetID', '0');
-- Every user may keep values in the own (first) profile of the chain.
INSERT INTO U_PROFILE VALUES (0, 'sysPrivilege_SetProfileValue', '1');
INSERT INTO U_PROFILE VALUES (0, 'sysPrivilege_CreateProfileValue', '1');
-- New users are made from the template user, found by name alone ("-").
INSERT INTO U_PROFILE VALUES (0, 'regTemplateForNewShopUser_Username', 'Template');
INSERT INTO U_PROFILE VALUES (0, 'regTemplateForNewShopUser_Password', '-');
INSERT INTO U_PROFILE VALUES (0, 'regTemplateForNewShopUser_Comment', 'Registered user');
INSERT INTO U_PROFILE VALUES (0, 'regTemplateForNewShopUser_Identification', 'Registered');
-- Credential mails and the hotline of the login pages.
INSERT INTO U_PROFILE VALUES (0, 'regEMailSender', 'catalogue@example.com');
INSERT INTO U_PROFILE VALUES (0, 'regEMailSalutationFormel', 'Dear %Salutation% %Title% %Firstname% %Lastname%,');
INSERT INTO U_PROFILE VALUES (0, 'regEMailFooter', 'Example Pneumatics Ltd, 1 Sample Street, Sample Town');
INSERT INTO U_PROFILE VALUES (0, 'regHotlineUrl', 'https://www.example.com/support');
INSERT INTO U_PROFILE VALUES (0, 'regHotlinePhone', '+44 20 7946 0000');
INSERT INTO U_PROFILE VALUES (0, 'regHotlineText', '+44 20 7946 0000');

INSERT INTO U_PROFILE VALUES (1, 'sysPrivilege_AdminPrivilege', '1');
INSERT INTO U_PROFILE VALUES (1, 'sysProfileComment', 'Administration Profile');
INSERT INTO U_PROFILE VALUES (1, 'sysProfileIdentification', 'Admin');

INSERT INTO U_PROFILE VALUES (2, 'sysProfileComment', 'Guest Profile');
INSERT INTO U_PROFILE VALUES (2, 'sysProfileIdentification', 'Guest');

INSERT INTO U_PROFILE VALUES (3, 'sysProfileComment', 'Demo American Profile');
INSERT INTO U_PROFILE VALUES (3, 'sysProfileIdentification', 'DemoAmerica');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetProfileValue', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_CreateProfileValue', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_GetProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_CreateProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_DeleteProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_CreateProfileID', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_DeleteProfileID', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_CopyProfileID', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_GetUserProfileIDsEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetUserProfileIDs', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetUserProfileIDsEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetUsernamePassword', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_GetUsernamePasswordEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_SetUsernamePasswordEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_GetUserIDEx', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_CreateUser', '1');
INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_DeleteUser', '1');

INSERT INTO U_PROFILE VALUES (4, 'sysProfileComment', 'Demo German Profile');
INSERT INTO U_PROFILE VALUES (4, 'sysProfileIdentification', 'DemoGerman');
INSERT INTO U_PROFILE VALUES (4, 'sysPreferredLanguage', 'DE');
INSERT INTO U_PROFILE VALUES (4, 'usrCountry', 'DE');
INSERT INTO U_PROFILE VALUES (4, 'cmsLocale', 'de_DE');

INSERT INTO U_PROFILE VALUES (5, 'sysProfileComment', 'Demo Chinese Profile');
INSERT INTO U_PROFILE VALUES (5, 'sysProfileIdentification', 'DemoChinese');
INSERT INTO U_PROFILE VALUES (5, 'sysPreferredLanguage', 'ZHCN');
INSERT INTO U_PROFILE VALUES (5, 'usrCountry', 'CN');
INSERT INTO U_PROFILE VALUES (5, 'cmsLocale', 'zh_CN');

-- The chain the login services run their administrative kernel steps with
-- (settings key AdministrativeProfileIDs): looking users up by name or
-- e-mail, making a user from the template, writing a new or forgotten user's
-- password and values, switching to a country and language profile, giving
-- a user's number marks back to the language. No administration privilege,
-- no change of privileges.
INSERT INTO U_PROFILE VALUES (6, 'sysProfileComment', 'Login Service Profile');
INSERT INTO U_PROFILE VALUES (6, 'sysProfileIdentification', 'LoginService');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_GetUserIDEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_GetUserProfileIDsEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_GetProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_SetProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_CreateProfileValueEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_CreateProfileID', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_CopyProfileID', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_DeleteProfileID', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_CreateUser', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_DeleteUser', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_SetUserProfileIDs', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_SetUserProfileIDsEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_SetUsernamePasswordEx', '1');
INSERT INTO U_PROFILE VALUES (6, 'sysPrivilege_DeleteProfileValueEx', '1');

-- Country and language profiles offered by the registration and settings forms.
INSERT INTO U_PROFILE VALUES (7, 'sysProfileComment', 'Germany, German');
INSERT INTO U_PROFILE VALUES (7, 'sysProfileIdentification', 'CountryDE');
INSERT INTO U_PROFILE VALUES (7, 'txtCountryLang', 'Deutschland (Deutsch)');
INSERT INTO U_PROFILE VALUES (7, 'sysPreferredLanguage', 'DE');
INSERT INTO U_PROFILE VALUES (7, 'usrCountry', 'DE');
INSERT INTO U_PROFILE VALUES (7, 'cmsLocale', 'de_DE');
INSERT INTO U_PROFILE VALUES (7, 'regPostCodeFormat', '99999');
INSERT INTO U_PROFILE VALUES (7, 'regPostCodeVisible', '1');
INSERT INTO U_PROFILE VALUES (8, 'sysProfileComment', 'United Kingdom, English');
INSERT INTO U_PROFILE VALUES (8, 'sysProfileIdentification', 'CountryGB');
INSERT INTO U_PROFILE VALUES (8, 'txtCountryLang', 'United Kingdom (English)');
INSERT INTO U_PROFILE VALUES (8, 'sysPreferredLanguage', 'ENGB');
INSERT INTO U_PROFILE VALUES (8, 'usrCountry', 'GB');
INSERT INTO U_PROFILE VALUES (8, 'cmsLocale', 'en_GB');
INSERT INTO U_PROFILE VALUES (8, 'regPostCodeFormat', '');
INSERT INTO U_PROFILE VALUES (8, 'regPostCodeVisible', '1');

-- The long texts of the profile texts page: English in the basic profile,
-- German in the German country and language profile.
INSERT INTO U_PROFILE VALUES (0, 'txtAGBMemo', 'General terms and conditions of sale

1. These terms apply to every order placed through the catalogue.
2. Prices are net prices plus the statutory value added tax.');
INSERT INTO U_PROFILE VALUES (0, 'txtEULAMemo', 'Licence agreement

You may use this catalogue to select and order products of Example Pneumatics Ltd.');
INSERT INTO U_PROFILE VALUES (0, 'paaOrvexAddress', 'Example Pneumatics Ltd
1 Sample Street
Sample Town');
INSERT INTO U_PROFILE VALUES (7, 'txtAGBMemo', 'Allgemeine Geschäftsbedingungen

1. Diese Bedingungen gelten für jede Bestellung über den Katalog.
2. Die Preise sind Nettopreise zuzüglich der gesetzlichen Mehrwertsteuer.');
INSERT INTO U_PROFILE VALUES (7, 'txtEULAMemo', 'Lizenzvertrag

Sie dürfen diesen Katalog nutzen, um Produkte der Example Pneumatics Ltd auszuwählen und zu bestellen.');
-- Every offered country profile brings its own terms for the first start.
INSERT INTO U_PROFILE VALUES (8, 'txtEULAMemo', 'Licence agreement

You may use this catalogue to select and order products of Example Pneumatics Ltd.');
-- The catalogue's headline: the start page and the product grid's result button.
INSERT INTO U_PROFILE VALUES (0, 'txtStartHeadline', 'Product catalogue');
INSERT INTO U_PROFILE VALUES (7, 'txtStartHeadline', 'Produktkatalog');
INSERT INTO U_PROFILE VALUES (9, 'txtGroupMemo', 'Registered users:
You may save baskets and ask for prices.');

-- Registered users: they log in and may change their own credentials.
INSERT INTO U_PROFILE VALUES (9, 'sysProfileComment', 'Registered Users Profile');
INSERT INTO U_PROFILE VALUES (9, 'sysProfileIdentification', 'Registered');
INSERT INTO U_PROFILE VALUES (9, 'sysWithLogin', '1');
INSERT INTO U_PROFILE VALUES (9, 'sysPrivilege_SetUsernamePassword', '1');

-- The users' own profiles.
INSERT INTO U_PROFILE VALUES (10, 'sysProfileComment', 'Administrator');
INSERT INTO U_PROFILE VALUES (10, 'sysProfileIdentification', 'Admin');
INSERT INTO U_PROFILE VALUES (10, 'sysWithLogin', '1');
INSERT INTO U_PROFILE VALUES (11, 'sysProfileComment', 'Catalog user');
INSERT INTO U_PROFILE VALUES (11, 'sysProfileIdentification', 'User');
INSERT INTO U_PROFILE VALUES (11, 'sysWithLogin', '1');
INSERT INTO U_PROFILE VALUES (11, 'sysPrivilege_SetUsernamePassword', '1');
INSERT INTO U_PROFILE VALUES (11, 'regEMail', 'anna@example.com');
INSERT INTO U_PROFILE VALUES (11, 'regEMailToUsername', 'Anna');
INSERT INTO U_PROFILE VALUES (11, 'regSalutation', 'Ms');
INSERT INTO U_PROFILE VALUES (11, 'regFirstName', 'Anna');
INSERT INTO U_PROFILE VALUES (11, 'regLastName', 'Berg');
-- Anna saves baskets under names and sees her prices; with CAD allowed she is
-- a shop user, who sees prices on the part pages too.
INSERT INTO U_PROFILE VALUES (11, 'shpAllowStoreOfBasketWithName', '1');
INSERT INTO U_PROFILE VALUES (11, 'shpAllowPriceRequest', '1');
INSERT INTO U_PROFILE VALUES (11, 'shpAllowCadButton', '1');
INSERT INTO U_PROFILE VALUES (12, 'sysProfileComment', 'Template for registered users');
INSERT INTO U_PROFILE VALUES (12, 'sysProfileIdentification', 'Template');
INSERT INTO U_PROFILE VALUES (13, 'sysProfileComment', 'Anonymous user');
INSERT INTO U_PROFILE VALUES (13, 'sysProfileIdentification', 'Guest');
-- A fresh installation meets the first start: the country choice with its
-- terms, kept in this profile once made (the anonymous user and Guest share it).
INSERT INTO U_PROFILE VALUES (13, 'usrFirstStart', '1');

-- Groups and rights.
INSERT INTO U_GROUPS VALUES ('Administrators', 'Admin');
INSERT INTO U_GROUPS VALUES ('Users', 'Shop');
INSERT INTO U_GROUPS VALUES ('Guests', 'Catalog');
INSERT INTO U_RIGHTS VALUES ('Admin', 'UserAdministration');
INSERT INTO U_RIGHTS VALUES ('Admin', 'Shop');
INSERT INTO U_RIGHTS VALUES ('Shop', 'Catalog');
INSERT INTO U_RIGHTS VALUES ('UserAdministration', 'Catalog');

-- Users; their ids are given at the first lookup. Every chain holds a country
-- and language profile (8 until the user chooses another on the settings
-- page). The anonymous user (empty name and password) serves requests
-- without a login. A password stored as ''
-- is the empty one; '!' matches no password (the template user, found by name).
INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) VALUES
  ('Admin', 'pbkdf2-sha256$120000$85c602101a28a6ce4fbb4ce534aaee95$798e5087a0f072700b732726f738e0f61295ebfb28b363a5f6fa7f7f8bd4d74f', '', '10;1;8;0', 'Administrators');
INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) VALUES
  ('Anna', 'pbkdf2-sha256$120000$3df7635c6c5a0ce474e60757988b7a5c$ef640d66bc3aebf861cb441dea0f65a93f395b7f282e5356169aa9d9be6bda92', '00000000000000000000000000000ANNA', '11;8;0', 'Users');
INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) VALUES
  ('Template', '!', '', '12;9;8;0', 'Users');
INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) VALUES
  ('', '', '', '13;2;8;0', 'Guests');
-- The user a logout binds the session to (settings file xQELSystem).
INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) VALUES
  ('Guest', 'pbkdf2-sha256$120000$191254536e952dae1cf9da4b022a3aa1$67961f1f84c153963ebd4da031ac7a31c0f62f2a8b3b840ee575f32c24a0408b', '', '13;2;8;0', 'Guests');
