-- CAD data of the sample's CAD parts 1530101, 1530102, 1550201 (of variable
-- stroke: the page asks the stroke) and 3710101 (1530103 has an inactive row:
-- no CAD). The names of the CAD systems and user types are
-- text keys, read in the page's language. Two CAD systems: neutral formats (STEP, IGES, DXF)
-- and a native one; the STANDARD group may fetch the neutral ones, PREMIUM all.
UPDATE C_C_PARTNOCAD SET FORMATGROUPID_ = 'FG_CYL', STROKEPOSID_ = 'SP_CYL', M_GROUP_ = '01', LOD_ = 'HI',
  MATES_ = '1', SINGLEPART_ = '', NOHIDDENLINES_ = '0', NOCOSMETICLINES_ = '0', NOCENTERLINES_ = '0',
  DRILLTEMPLATE_ = '0', LOCKERP_ = '' WHERE PARTNO_ IN ('1530101', '1530102', '1530103', '1550201');
UPDATE C_C_PARTNOCAD SET FORMATGROUPID_ = 'FG_FIT', M_GROUP_ = '94', LOD_ = 'LO', SINGLEPART_ = '1'
  WHERE PARTNO_ = '3710101';

INSERT INTO C_C_FORMATS (FORMATID_, FORMATNAME_, FORMATVALUE_, FORMATRENDERER_, FORMATSERVERID_, HELPURLID_, ACTIVE_) VALUES
  ('1', 'STEP AP214', 'STEP-AP214', 'STEP', 'S1', 'H1', 'X'),
  ('2', 'IGES', 'IGES', 'IGES', 'S1', 'H1', 'X'),
  ('3', 'DXF 2D', 'DXF2D', 'DXF', 'S1', 'H2', 'X'),
  ('4', 'Native 3D', 'NATIVE3D', 'NAT', 'S2', '', 'X'),
  ('5', 'VRML', 'VRML', 'VRML', 'S1', '', ' ');
INSERT INTO C_C_FORMATGROUPTOFORMATS (FORMATGROUP_, FORMATID_) VALUES
  ('FG_CYL', '1'), ('FG_CYL', '2'), ('FG_CYL', '3'), ('FG_CYL', '4'), ('FG_CYL', '5'),
  ('FG_FIT', '1'), ('FG_FIT', '3');
INSERT INTO C_C_CADGROUP (CADGROUPID_, POSITION_, GROUPNAME_) VALUES
  ('G_NEUTRAL', 1, '~CADGroupNeutral'),
  ('G_NATIVE', 2, '~CADGroupNative');
INSERT INTO C_C_GROUPTOFORMATS (CADGROUPID_, FORMATID_, DISPLAYPOS_) VALUES
  ('G_NEUTRAL', '1', 1), ('G_NEUTRAL', '2', 2), ('G_NEUTRAL', '3', 3), ('G_NEUTRAL', '5', 4),
  ('G_NATIVE', '4', 1);
INSERT INTO C_C_FORMATTOTRANSFERTYPE (FORMATID_, EMAIL_, DOWNLOAD_, DIRECT_, FTP_) VALUES
  ('1', 'X', 'X', '', ''), ('2', 'X', 'X', '', ''), ('3', '', 'X', '', ''), ('4', 'X', 'X', 'X', ''),
  ('5', '', 'X', '', '');
INSERT INTO C_U_GROUPS (GROUP_, TEXTID_, LOGINVISIBLE_) VALUES
  ('STANDARD', '~CADUserTypeStandard', 'X'),
  ('PREMIUM', '~CADUserTypePremium', '');
-- STANDARD sees the native format listed but may not fetch it (blank ACTIVE_).
INSERT INTO C_UC_GROUPPERMISSIONS (GROUP_, FORMATID_, ACTIVE_) VALUES
  ('STANDARD', '1', 'X'), ('STANDARD', '2', 'X'), ('STANDARD', '3', 'X'), ('STANDARD', '4', ''),
  ('PREMIUM', '1', 'X'), ('PREMIUM', '2', 'X'), ('PREMIUM', '3', 'X'), ('PREMIUM', '4', 'X');
INSERT INTO C_U_USERTOGROUP (COUNTRY_, GROUPID_, ROLE_) VALUES
  ('ALL', 'STANDARD', 'ANONYMOUS'),
  ('DE', 'PREMIUM', 'SHOPUSER');
INSERT INTO C_S_SERVERS (FORMATSERVERID_, DIRECTDOWNLOADID_, EMAILDOWNLOADID_, PREVIEWID_, PREVIEWFASTID_, DIRECTTOCADID_) VALUES
  ('S1', 'D1', 'E1', 'P1', 'F1', 'C1'),
  ('S2', 'D2', 'E1', 'P1', 'F1', 'C1');
INSERT INTO C_S_DIRECTDOWNLOADURLS (DIRECTDOWNLOADID_, DIRECTDOWNLOADURL_) VALUES
  ('D1', 'https://cad.example.com/cadserver/download'),
  ('D2', 'https://cad.example.com/native/download');
INSERT INTO C_S_EMAILDOWNLOADURLS (EMAILDOWNLOADID_, EMAILDOWNLOADURL_) VALUES ('E1', 'https://cad.example.com/cadserver/mail');
INSERT INTO C_S_PREVIEWURLS (PREVIEWID_, PREVIEWURL_) VALUES ('P1', 'https://cad.example.com/cadserver/preview');
INSERT INTO C_S_PREVIEWFASTURLS (PREVIEWFASTID_, PREVIEWFASTURL_) VALUES ('F1', 'https://cad.example.com/cadserver/fast');
INSERT INTO C_S_DIRECTTOCADURLS (DIRECTTOCADID_, DIRECTTOCADURL_) VALUES ('C1', 'https://cad.example.com/cadserver/direct');
-- 1530101 has a generic STEP file; 1530102 one for its type code and a generic one.
INSERT INTO C_C_PRECALCULATED (PARTNO_, FORMATID_, PATH_, STROKEPOS_, IDCODE1_1_, IDCODE1_2_, IDCODE1_3_, IDCODE2_1_, IDCODE2_2_, IDCODE2_3_) VALUES
  ('1530101', '1', 'precalc/1530101/rz-8-25-a.stp', '0', '-', '-', '-', '-', '-', '-'),
  ('1530102', '1', 'precalc/1530102/rz-10-40-a.stp', '0', '-RZ-10-40-A', '-', '-', '-', '-', '-'),
  ('1530102', '1', 'precalc/1530102/generic.stp', '0', NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO C_C_PREVIEW (PARTNO_, SERVERID_, PATH_, ACTIVE_, IDCODE1_1_, IDCODE1_2_, IDCODE1_3_, IDCODE2_1_, IDCODE2_2_, IDCODE2_3_) VALUES
  ('1530101', 'F1', 'preview\1530101.png', 'X', '-', '-', '-', '-', '-', '-'),
  ('3710101', 'F1', 'preview\3710101.png', 'X', NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO C_C_HELPURLS (HELPURLID_, HELPURL_, XQELLANGUAGE_) VALUES
  ('H1', 'https://www.example.com/cad/help/en/neutral.html', 'ENGB'),
  ('H2', 'https://www.example.com/cad/help/en/dxf.html', 'ENGB'),
  ('H1', 'https://www.example.com/cad/help/de/neutral.html', 'DE');
INSERT INTO C_C_LANGUAGE2CADENAS (XQELLANGUAGE_, CADENASLANGUAGE_) VALUES ('ENGB', 'english'), ('DE', 'german');
INSERT INTO C_C_COUNTRY2CADENAS (ISOCOUNTRY_, CADENASCOUNTRY_) VALUES ('DE', 'germany'), ('GB', 'united_kingdom');
INSERT INTO C_C_STROKEPOS (STROKEPOSID_, TILDEKEY_, MIN_, MAX_, TILDEMIN_, TILDEMAX_) VALUES
  ('SP_CYL', '~StrokePosition', '0', '1', '~Retracted', '~Extended');
-- Cushioning "P" of the round cylinders has no CAD model.
INSERT INTO C_C_PROPERTYNOTINCAD (PARTNO_, PROPERTY_, VALUE_) VALUES ('1530101', '^CUSHIONING$', '^P$');
INSERT INTO C_PARTNOCAD (PARTNO_, SYSTEM_, PARAM_, VALUE_) VALUES
  ('1530101', 'FTP', 'URL', 'https://cad.example.com/ftp/1530101.zip'),
  ('1530101', 'FTP', 'FORMAT', 'STEP'),
  ('3710101', 'FTP', 'URL', 'https://cad.example.com/ftp/3710101.zip');

UPDATE X_PARTNOVALUES SET SAPNAME_ = 'MM' WHERE UNITID_ = 'MM';

-- Configurator entries of the configurable series: tie-rod cylinders NZT
-- (node 9's description) and round cylinders RZL, and the configurable round
-- cylinders of the sizing (RZLV, RZT), whose type names no stroke: the code
-- a configuration gives them is their order code.
INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES
  ('1550201', 'CON', 'FACE;NZT_KB'),
  ('1550202', 'CON', 'FACE;NZT_KB'),
  ('1530201', 'CON', 'FACE;RZL_KB'),
  ('1530202', 'CON', 'FACE;RZL_KB'),
  ('1570901', 'CON', 'FACE;RZL_KB'),
  ('1570902', 'CON', 'FACE;RZL_KB'),
  ('1571001', 'CON', 'FACE;RZL_KB');
