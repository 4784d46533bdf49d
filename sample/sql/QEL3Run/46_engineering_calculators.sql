-- The engineering calculators' tables: the grippers and shock absorbers of
-- the sample catalogue with the figures the calculators compute with.

-- Grippers: masses in kg, forces in N, moments in N·m, strokes in mm (angle
-- grippers: swivel angle in degrees). The CLOSE set describes external
-- gripping, the OPEN set internal gripping; C gives the permissible lever
-- (mm for parallel grippers), K and S the gripping force over the pressure
-- in bar and the lever in m; M_ and C_ the spring of a spring-assisted
-- gripper (GRIPPINGCASE_ G1: the spring opens, G2: it closes).
CREATE TABLE E_GRIPPERSELECTION (
  PARTNO_ TEXT COLLATE NOCASE, TYPE_ TEXT, FAMILY_ TEXT COLLATE NOCASE, GRIPPINGTYPE_ TEXT COLLATE NOCASE,
  DIAMETER_ INTEGER, GRIPPINGCASE_ TEXT, WEIGHT_ REAL,
  FZUL_ REAL, MXZUL_ REAL, MYZUL_ REAL, MZZUL_ REAL,
  TCLOSEMIN_ REAL, TCLOSEMAX_ REAL, B0_ REAL, B1_ REAL, B2_ REAL,
  C0CLOSE_ REAL, C1CLOSE_ REAL, C2CLOSE_ REAL, K0CLOSE_ REAL, K1CLOSE_ REAL, K2CLOSE_ REAL,
  S0CLOSE_ REAL, S1CLOSE_ REAL, S2CLOSE_ REAL,
  C0OPEN_ REAL, C1OPEN_ REAL, C2OPEN_ REAL, K0OPEN_ REAL, K1OPEN_ REAL, K2OPEN_ REAL,
  S0OPEN_ REAL, S1OPEN_ REAL, S2OPEN_ REAL,
  M_ REAL, C_ REAL, EXFALSE_ REAL, STROKEMAX_ REAL,
  REPEATACCURACY_ REAL, PRESSUREMIN_ REAL, PRESSUREMAX_ REAL, XSPRING_ REAL,
  TOPEN_ TEXT, TCLOSE_ TEXT
);

INSERT INTO E_GRIPPERSELECTION VALUES
  -- GP-16: double-acting parallel gripper, 2 x 3 mm stroke, about 100 N at 6 bar.
  ('4910101', 'GP-16', '~T_Gripper', 'parallel', 16, '-', 0.12,
   150, 4, 4, 4, 0.02, 0.05, 0, 0, 0,
   30, 2, 0, 0, 17, 0, 0, -0.2, 0,
   30, 2, 0, 0, 19, 0, 0, -0.2, 0,
   0, 0, 1, 6, 0.02, 2, 8, 0, '0.03', '0.03'),
  -- GP-25: double-acting parallel gripper, 2 x 5 mm stroke, about 270 N at 6 bar.
  ('4910102', 'GP-25', '~T_Gripper', 'parallel', 25, '-', 0.33,
   400, 15, 15, 12, 0.03, 0.08, 0, 0, 0,
   45, 3, 0, 0, 45, 0, 0, -0.6, 0,
   45, 3, 0, 0, 50, 0, 0, -0.6, 0,
   0, 0, 1, 10, 0.02, 2, 8, 0, '0.05', '0.05'),
  -- GP-35: parallel gripper with a spring that holds the part when the air
  -- fails (closing spring, G2), 2 x 7.5 mm stroke.
  ('4910103', 'GP-35', '~T_Gripper', 'parallel', 35, 'G2', 0.75,
   800, 35, 35, 30, 0.05, 0.12, 0, 0, 0,
   60, 4, 0, 0, 95, 0, 0, -1.5, 0,
   60, 4, 0, 0, 105, 0, 0, -1.5, 0,
   2, 40, 1, 15, 0.03, 3, 8, 7.5, '0.08', '0.08'),
  -- GW-16: angle gripper, 2 x 15 degrees.
  ('4910201', 'GW-16', '~T_Gripper', 'angle', 16, '-', 0.1,
   120, 3, 3, 3, 0.02, 0.05, 0, 0, 0,
   0, 250, 0, 0, 2.5, 0, 0, 0, 0,
   0, 250, 0, 0, 2.5, 0, 0, 0, 0,
   0, 0, 1.1, 30, 0.05, 2, 8, 0, '0.03', '0.03'),
  -- GW-25: angle gripper, 2 x 15 degrees.
  ('4910202', 'GW-25', '~T_Gripper', 'angle', 25, '-', 0.28,
   300, 10, 10, 8, 0.03, 0.08, 0, 0, 0,
   0, 900, 0, 0, 4, 0, 0, 0, 0,
   0, 900, 0, 0, 4, 0, 0, 0, 0,
   0, 0, 1.1, 30, 0.05, 2, 8, 0, '0.05', '0.05');

-- Shock absorbers: energy per stroke (J) and per hour (J/h), impact velocity
-- range (m/s), effective mass (kg), drive force (N), impact angle (degrees).
CREATE TABLE E_SHOCKABSORBER (
  PARTNO_ TEXT COLLATE NOCASE, ORDERCODE_ TEXT, GROUP_ TEXT, DIAMETERMM_ INTEGER, CUSHIONING_ TEXT,
  STROKEMM_ INTEGER, WTOT_ REAL, WTOTH_ REAL, VMIN_ REAL, VMAX_ REAL, MMAX_ REAL, FMAX_ REAL,
  ANGLEDEG_ REAL, THREAD_ TEXT, MEDIUM_ TEXT
);

INSERT INTO E_SHOCKABSORBER VALUES
  ('5930101', 'SD-M8',  'KZT',   8, 'SelfAdjusting',  8,  3,  12000, 0.1, 2.0,  5,  400, 3, 'M8x1',  '~HydraulicOil'),
  ('5930102', 'SD-M12', 'KZT',  12, 'SelfAdjusting', 12, 10,  36000, 0.1, 3.0, 15, 1000, 3, 'M12x1', '~HydraulicOil'),
  ('5930103', 'SD-M20', 'KZT-C', 20, 'SelfAdjusting', 25, 45, 100000, 0.1, 3.0, 70, 2500, 3, 'M20x1', '~HydraulicOil');

-- Texts of the engineering pages: the tools' overview (PROGRAM), the friction
-- table, the mass calculator and the calculators' messages (VACUUM). Keys without a row show as the key.
INSERT INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'PROGRAM', '~SelectionAndEngineering', 'Selection and engineering tools'),
  ('DE',   'PROGRAM', '~SelectionAndEngineering', 'Auslegungs- und Engineering-Tools'),
  ('ENGB', 'PROGRAM', '~QEL_WVLLang',             'Gripper selection'),
  ('DE',   'PROGRAM', '~QEL_WVLLang',             'Greiferauswahl'),
  ('ENGB', 'PROGRAM', '~QEL_KZTLang',             'Shock absorber selection'),
  ('DE',   'PROGRAM', '~QEL_KZTLang',             'Stoßdämpferauswahl'),
  ('ENGB', 'PROGRAM', '~QEL_RQM',                 'Separator sizing'),
  ('DE',   'PROGRAM', '~QEL_RQM',                 'Vereinzlerauslegung'),
  ('ENGB', 'PROGRAM', '~SAEMassMomentTitle',      'Mass calculator'),
  ('DE',   'PROGRAM', '~SAEMassMomentTitle',      'Massenrechner'),
  ('ENGB', 'PROGRAM', '~SAEVacuumText',           'Friction coefficients for suction cups'),
  ('DE',   'PROGRAM', '~SAEVacuumText',           'Reibwerte für Sauggreifer'),
  ('ENGB', 'VACUUM', '~FrictionCoefficient', 'Friction coefficients'),
  ('DE',   'VACUUM', '~FrictionCoefficient', 'Reibwerte'),
  ('ENGB', 'VACUUM', '~FPM', 'FPM'),            ('DE', 'VACUUM', '~FPM', 'FPM'),
  ('ENGB', 'VACUUM', '~Metal', 'Metal'),        ('DE', 'VACUUM', '~Metal', 'Metall'),
  ('ENGB', 'VACUUM', '~NBR', 'NBR'),            ('DE', 'VACUUM', '~NBR', 'NBR'),
  ('ENGB', 'VACUUM', '~Neopren', 'Neoprene'),   ('DE', 'VACUUM', '~Neopren', 'Neopren'),
  ('ENGB', 'VACUUM', '~PU', 'PU'),              ('DE', 'VACUUM', '~PU', 'PU'),
  ('ENGB', 'VACUUM', '~SI', 'Silicone'),        ('DE', 'VACUUM', '~SI', 'Silikon'),
  ('ENGB', 'VACUUM', '~Stone', 'Stone'),        ('DE', 'VACUUM', '~Stone', 'Stein'),
  ('ENGB', 'VACUUM', '~Wood', 'Wood'),          ('DE', 'VACUUM', '~Wood', 'Holz'),
  ('ENGB', 'VACUUM', '~Material-Cardboard', 'Cardboard'),       ('DE', 'VACUUM', '~Material-Cardboard', 'Karton'),
  ('ENGB', 'VACUUM', '~Material-Chipboard', 'Chipboard'),       ('DE', 'VACUUM', '~Material-Chipboard', 'Spanplatte'),
  ('ENGB', 'VACUUM', '~Material-Glass', 'Glass'),               ('DE', 'VACUUM', '~Material-Glass', 'Glas'),
  ('ENGB', 'VACUUM', '~Material-HardRubber', 'Hard rubber'),    ('DE', 'VACUUM', '~Material-HardRubber', 'Hartgummi'),
  ('ENGB', 'VACUUM', '~Material-Plexiglass', 'Acrylic glass'),  ('DE', 'VACUUM', '~Material-Plexiglass', 'Acrylglas'),
  ('ENGB', 'VACUUM', '~Material-Sandpaper120', 'Sandpaper (grit 120)'), ('DE', 'VACUUM', '~Material-Sandpaper120', 'Schleifpapier (Körnung 120)'),
  ('ENGB', 'VACUUM', '~OilySurface', 'Oily surface'),           ('DE', 'VACUUM', '~OilySurface', 'Ölige Oberfläche'),
  ('ENGB', 'VACUUM', '~RoughSurface', 'Rough surface'),         ('DE', 'VACUUM', '~RoughSurface', 'Raue Oberfläche'),
  ('ENGB', 'VACUUM', '~WetSurface', 'Wet surface'),             ('DE', 'VACUUM', '~WetSurface', 'Nasse Oberfläche'),
  ('ENGB', 'VACUUM', '~Back', 'Back'),          ('DE', 'VACUUM', '~Back', 'Zurück'),
  ('ENGB', 'VACUUM', '~Cancel', 'Cancel'),      ('DE', 'VACUUM', '~Cancel', 'Abbrechen'),
  ('ENGB', 'VACUUM', '~Confirm', 'Confirm'),    ('DE', 'VACUUM', '~Confirm', 'Bestätigen'),
  ('ENGB', 'VACUUM', '~Close', 'Close'),        ('DE', 'VACUUM', '~Close', 'Schließen'),
  ('ENGB', 'VACUUM', '~Density', 'Density'),    ('DE', 'VACUUM', '~Density', 'Dichte'),
  ('ENGB', 'VACUUM', '~Volume', 'Volume'),      ('DE', 'VACUUM', '~Volume', 'Volumen'),
  ('ENGB', 'VACUUM', '~Mass', 'Mass'),          ('DE', 'VACUUM', '~Mass', 'Masse'),
  ('ENGB', 'VACUUM', '~UserDefined', 'Own value'), ('DE', 'VACUUM', '~UserDefined', 'Eigener Wert'),
  ('ENGB', 'VACUUM', '~Material', 'Material'),  ('DE', 'VACUUM', '~Material', 'Werkstoff'),
  ('ENGB', 'VACUUM', '~Shape', 'Shape'),        ('DE', 'VACUUM', '~Shape', 'Form'),
  ('ENGB', 'VACUUM', '~CalculateValue', 'Calculate'), ('DE', 'VACUUM', '~CalculateValue', 'Berechnen'),
  ('ENGB', 'VACUUM', '~Shape-Cube', 'Cuboid'),  ('DE', 'VACUUM', '~Shape-Cube', 'Quader'),
  ('ENGB', 'VACUUM', '~Shape-CylinderX', 'Cylinder'), ('DE', 'VACUUM', '~Shape-CylinderX', 'Zylinder'),
  ('ENGB', 'VACUUM', '~Shape-PipeX', 'Tube'),   ('DE', 'VACUUM', '~Shape-PipeX', 'Rohr'),
  ('ENGB', 'VACUUM', '~Shape-Sphere', 'Sphere'), ('DE', 'VACUUM', '~Shape-Sphere', 'Kugel'),
  ('ENGB', 'VACUUM', '~Length(X)', 'Length (x)'), ('DE', 'VACUUM', '~Length(X)', 'Länge (x)'),
  ('ENGB', 'VACUUM', '~Width(Y)', 'Width (y)'), ('DE', 'VACUUM', '~Width(Y)', 'Breite (y)'),
  ('ENGB', 'VACUUM', '~Height(Z)', 'Height (z)'), ('DE', 'VACUUM', '~Height(Z)', 'Höhe (z)'),
  ('ENGB', 'VACUUM', '~Diameter', 'Diameter'),  ('DE', 'VACUUM', '~Diameter', 'Durchmesser'),
  ('ENGB', 'VACUUM', '~InsideDiameter', 'Inside diameter'), ('DE', 'VACUUM', '~InsideDiameter', 'Innendurchmesser'),
  ('ENGB', 'VACUUM', '~Material-Alu', 'Aluminium'),     ('DE', 'VACUUM', '~Material-Alu', 'Aluminium'),
  ('ENGB', 'VACUUM', '~Material-Concrete', 'Concrete'), ('DE', 'VACUUM', '~Material-Concrete', 'Beton'),
  ('ENGB', 'VACUUM', '~Material-Lead', 'Lead'),         ('DE', 'VACUUM', '~Material-Lead', 'Blei'),
  ('ENGB', 'VACUUM', '~Material-QuartzGlass', 'Quartz glass'), ('DE', 'VACUUM', '~Material-QuartzGlass', 'Quarzglas'),
  ('ENGB', 'VACUUM', '~Material-Cork', 'Cork'),         ('DE', 'VACUUM', '~Material-Cork', 'Kork'),
  ('ENGB', 'VACUUM', '~Material-Wood(Beech)', 'Wood (beech)'), ('DE', 'VACUUM', '~Material-Wood(Beech)', 'Holz (Buche)'),
  ('ENGB', 'VACUUM', '~Material-Wood(Pine)', 'Wood (pine)'),   ('DE', 'VACUUM', '~Material-Wood(Pine)', 'Holz (Kiefer)'),
  ('ENGB', 'VACUUM', '~Material-Steel', 'Steel'),       ('DE', 'VACUUM', '~Material-Steel', 'Stahl'),
  ('ENGB', 'VACUUM', '~Material-Marble', 'Marble'),     ('DE', 'VACUUM', '~Material-Marble', 'Marmor'),
  ('ENGB', 'VACUUM', '~Material-Iron', 'Iron'),         ('DE', 'VACUUM', '~Material-Iron', 'Eisen'),
  ('ENGB', 'VACUUM', '~Material-Gold', 'Gold'),         ('DE', 'VACUUM', '~Material-Gold', 'Gold'),
  ('ENGB', 'VACUUM', '~Material-Silver', 'Silver'),     ('DE', 'VACUUM', '~Material-Silver', 'Silber'),
  ('ENGB', 'VACUUM', '~Material-Platinum', 'Platinum'), ('DE', 'VACUUM', '~Material-Platinum', 'Platin'),
  ('ENGB', 'VACUUM', '~Material-Copper', 'Copper'),     ('DE', 'VACUUM', '~Material-Copper', 'Kupfer'),
  ('ENGB', 'VACUUM', '~Material-Brass', 'Brass'),       ('DE', 'VACUUM', '~Material-Brass', 'Messing'),
  ('ENGB', 'VACUUM', '~Material-Tin', 'Tin'),           ('DE', 'VACUUM', '~Material-Tin', 'Zinn'),
  ('ENGB', 'VACUUM', '~Material-Zinc', 'Zinc'),         ('DE', 'VACUUM', '~Material-Zinc', 'Zink'),
  ('ENGB', 'VACUUM', '~Material-Tungsten', 'Tungsten'), ('DE', 'VACUUM', '~Material-Tungsten', 'Wolfram'),
  ('ENGB', 'VACUUM', '~Material-Silicon', 'Silicon'),   ('DE', 'VACUUM', '~Material-Silicon', 'Silizium'),
  ('ENGB', 'VACUUM', '~Material-Paraffin', 'Paraffin'), ('DE', 'VACUUM', '~Material-Paraffin', 'Paraffin'),
  ('ENGB', 'VACUUM', '~Material-Porcelain', 'Porcelain'), ('DE', 'VACUUM', '~Material-Porcelain', 'Porzellan'),
  ('ENGB', 'VACUUM', '~Material-Paper', 'Paper'),       ('DE', 'VACUUM', '~Material-Paper', 'Papier'),
  ('ENGB', 'VACUUM', '~Material-Wood(pressed)', 'Wood (pressed)'), ('DE', 'VACUUM', '~Material-Wood(pressed)', 'Pressholz'),
  -- The calculators' messages that the page shows beside the fields.
  ('ENGB', 'VACUUM', '~Torque', 'Drive torque'), ('DE', 'VACUUM', '~Torque', 'Antriebsmoment'),
  ('ENGB', 'VACUUM', '~OrChangeUserInputs...', 'Please change the inputs. Limits exceeded:'),
  ('DE',   'VACUUM', '~OrChangeUserInputs...', 'Bitte ändern Sie die Eingaben. Überschrittene Grenzen:');

-- The texts of the gripper, separator and shock-absorber calculators' pages
-- (www/engineering/), which ask the translator for them in this group.
INSERT INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES
  ('ENGB', 'VACUUM', '~SelectionAndEngineering', 'Selection and engineering tools'),
  ('DE',   'VACUUM', '~SelectionAndEngineering', 'Auslegungs- und Engineering-Tools'),
  ('ENGB', 'VACUUM', '~QEL_WVLLang', 'Gripper selection'),
  ('DE',   'VACUUM', '~QEL_WVLLang', 'Greiferauswahl'),
  ('ENGB', 'VACUUM', '~QEL_KZTLang', 'Shock absorber selection'),
  ('DE',   'VACUUM', '~QEL_KZTLang', 'Stoßdämpferauswahl'),
  ('ENGB', 'VACUUM', '~QEL_RQM', 'Separator sizing'),
  ('DE',   'VACUUM', '~QEL_RQM', 'Vereinzlerauslegung'),
  ('ENGB', 'VACUUM', '~yes', 'Yes'),
  ('DE',   'VACUUM', '~yes', 'Ja'),
  ('ENGB', 'VACUUM', '~no', 'No'),
  ('DE',   'VACUUM', '~no', 'Nein');
