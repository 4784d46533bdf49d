<?xml version="1.0" encoding="UTF-8"?>
<!--
  The main sizing page of a drive, shared by the main page (DVWebMainControl,
  with its unit-aware fields) and the simulation page (DVWebSimulation): the
  system parameters, the chosen components with the flow-control setting,
  "Simulate", the results, the charts and the messages of the sizing.
  The form sends the whole case back as plain units; the page's script turns
  the shown values (bar or psi, kg or lb, m or ft) into the SI values the
  services read, and asks for the charts of the case shown.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <?xqel-texts ~Change ~Choose ~Diagram ~FittingSupplyTube ~FittingTubeCylinder ~MovingMass ~None ~P3RotHint2 ~partList ~ReportPDF ~ShopExport_9?>
  <xsl:include href="../xQELPage.xsl"/>
  <xsl:include href="../Sizing/Numbers.xsl"/>
  <xsl:include href="../Sizing/InputErrors.xsl"/>

  <xsl:variable name="sys" select="$app/SysPar"/>
  <xsl:variable name="sel" select="$app/SelectedComponents"/>
  <xsl:variable name="result" select="$app/SimulationResult"/>
  <!-- The page model follows the units the called services added: the last one counts. -->
  <xsl:variable name="setting" select="string($app/FCValveSetting[last()]/@Value)"/>
  <xsl:variable name="turnMax" select="string($app/CylTurnMax[last()]/@Value)"/>
  <xsl:variable name="si" select="string($app/SpinEditSIUnit/@Value) != 'False'"/>
  <xsl:variable name="kind">
    <xsl:choose>
      <xsl:when test="string($app/CylinderType/@Value) != ''"><xsl:value-of select="$app/CylinderType/@Value"/></xsl:when>
      <xsl:otherwise>Double</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <!-- A rotary drive's stroke is its swivel angle (rad), its speeds are in degrees per second. -->
  <xsl:variable name="rotary" select="translate($kind, 'rotay', 'ROTAY') = 'ROTARY'"/>
  <xsl:variable name="speedUnit">
    <xsl:choose>
      <xsl:when test="$rotary">°/s</xsl:when>
      <xsl:otherwise>m/s</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>

  <xsl:template name="t">
    <xsl:param name="key"/>
    <xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template>
  </xsl:template>

  <xsl:template name="sizing-main-page">
    <xsl:variable name="title">
      <xsl:call-template name="t"><xsl:with-param name="key" select="'~P4Title'"/></xsl:call-template>
    </xsl:variable>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="concat($title, ' – ', $app/Title[last()]/@Value)"/>
        <xsl:with-param name="script" select="'js/sizing-main.js'"/>
        <xsl:with-param name="library" select="'js/typed-number.js js/sizing-fields.js'"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="page-header">
          <xsl:with-param name="back" select="'xQEL.asp?xR=DVWebCategory'"/>
          <!-- The language switch keeps the user on this page with the case. -->
          <xsl:with-param name="languageHere" select="true()"/>
          <xsl:with-param name="backText">
            <xsl:call-template name="t"><xsl:with-param name="key" select="'~NavP0'"/></xsl:call-template>
          </xsl:with-param>
        </xsl:call-template>
        <main id="sizing-main" class="wide">
          <xsl:call-template name="field-check-texts"/>
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:call-template name="errors"/>
          <xsl:if test="$sys">
            <xsl:call-template name="case-form"/>
            <xsl:call-template name="results"/>
          </xsl:if>
          <xsl:call-template name="messages"/>
        </main>
        <xsl:call-template name="page-footer"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="errors">
    <xsl:for-each select="$app/ParameterError/ValveError/Message | $app/SimuException/TimeOutException/Message
                          | $app/SysPar/ParameterError/Message">
      <p class="form-message error" role="alert"><xsl:value-of select="@Value"/></p>
    </xsl:for-each>
    <!-- A case that cannot be sized: why, field by field. -->
    <xsl:call-template name="input-errors"/>
  </xsl:template>

  <!-- A unit of the case, sent back as it came. -->
  <xsl:template name="keep">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <input type="hidden" name="{$name}" value="{$value}"/>
  </xsl:template>

  <!-- The whole case as plain units, as the simulation, the report, the
       diagram and the parts list read it. -->
  <xsl:template name="case-units">
    <input type="hidden" name="SenderServiceName" value="{$app/SenderServiceName[last()]/@Value}"/>
    <input type="hidden" name="WebCylinderType" value="{$kind}"/>
    <input type="hidden" name="Reselection" value="TRUE"/>
    <input type="hidden" name="NeedSimulation" value="TRUE"/>
    <xsl:for-each select="$sys/*[not(self::ParameterError)]">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
    <xsl:for-each select="$sel/*[substring(local-name(), string-length(local-name()) - 3) != 'Type']">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
    <xsl:call-template name="keep"><xsl:with-param name="name" select="'FCValveSetting'"/><xsl:with-param name="value" select="$setting"/></xsl:call-template>
    <xsl:call-template name="keep"><xsl:with-param name="name" select="'CylTurnMax'"/><xsl:with-param name="value" select="$turnMax"/></xsl:call-template>
    <xsl:for-each select="$app/WithFCValve[last()] | $app/QQRSetting[last()] | $app/QQROptimation[last()]
                          | $app/DVTreeNodeID[last()] | $app/DVCylPartNo[last()]">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
  </xsl:template>

  <!-- What the simulated case gives further: the report as PDF, the diagram
       and the parts list, each a page of the case as it was simulated, in a
       tab of its own so that the result stays. -->
  <xsl:template name="case-outputs">
    <div class="actions sizing-outputs">
      <form method="get" action="xQEL.asp" id="sizing-report-form" target="_blank">
        <input type="hidden" name="xR" value="DVWebSimulation"/>
        <input type="hidden" name="Print" value="Do"/>
        <xsl:call-template name="case-units"/>
        <button type="submit" id="sizing-report">
          <xsl:call-template name="text"><xsl:with-param name="key" select="'~ReportPDF'"/></xsl:call-template>
        </button>
      </form>
      <form method="get" action="xQEL.asp" id="sizing-diagram-form" target="_blank">
        <input type="hidden" name="xR" value="DVWebDiagram"/>
        <xsl:call-template name="case-units"/>
        <button type="submit" class="secondary" id="sizing-diagram">
          <xsl:call-template name="text"><xsl:with-param name="key" select="'~Diagram'"/></xsl:call-template>
        </button>
      </form>
      <form method="get" action="xQEL.asp" id="sizing-parts-form" target="_blank">
        <input type="hidden" name="xR" value="DVWebPartsList"/>
        <xsl:call-template name="case-units"/>
        <!-- The parts list hands the guided drive's impact position back to the sizing pages. -->
        <xsl:for-each select="$app/ImpactPosition[last()]">
          <input type="hidden" name="ImpactPosition" value="{@Value}"/>
        </xsl:for-each>
        <button type="submit" class="secondary" id="sizing-parts">
          <xsl:call-template name="text"><xsl:with-param name="key" select="'~partList'"/></xsl:call-template>
        </button>
      </form>
    </div>
  </xsl:template>

  <xsl:template name="case-form">
    <form id="sizing-form" class="sizing-form" method="get" action="xQEL.asp" data-si="{$si}">
      <xsl:call-template name="number-marks"/>
      <input type="hidden" name="xR" value="DVWebSimulation"/>
      <xsl:call-template name="case-units"/>

      <fieldset>
        <legend><xsl:call-template name="t"><xsl:with-param name="key" select="'~NavP2'"/></xsl:call-template></legend>
        <div class="sizing-fields">
          <xsl:call-template name="number-field">
            <xsl:with-param name="id" select="'Pressure'"/>
            <xsl:with-param name="unit" select="'Pressure_In'"/>
            <xsl:with-param name="nameKey" select="'~InputFieldPressure_In'"/>
            <xsl:with-param name="key" select="'~P3Air1'"/>
            <xsl:with-param name="kind" select="'pressure'"/>
          </xsl:call-template>
          <xsl:call-template name="number-field">
            <xsl:with-param name="id" select="'Mass'"/>
            <xsl:with-param name="unit" select="'MassLoad_In'"/>
            <xsl:with-param name="nameKey" select="'~InputFieldMassLoad_In'"/>
            <!-- The page's text list has no key for the load. -->
            <xsl:with-param name="label">
              <xsl:call-template name="text"><xsl:with-param name="key" select="'~MovingMass'"/></xsl:call-template>
            </xsl:with-param>
            <xsl:with-param name="kind" select="'mass'"/>
          </xsl:call-template>
          <xsl:call-template name="number-field">
            <xsl:with-param name="id" select="'TubeLength1'"/>
            <xsl:with-param name="unit" select="'TubeLength1'"/>
            <xsl:with-param name="nameKey" select="'~InputFieldTubeLength1'"/>
            <xsl:with-param name="key" select="'~P4Body7'"/>
            <xsl:with-param name="kind" select="'length'"/>
          </xsl:call-template>
          <xsl:call-template name="number-field">
            <xsl:with-param name="id" select="'TubeLength2'"/>
            <xsl:with-param name="unit" select="'TubeLength2'"/>
            <xsl:with-param name="nameKey" select="'~InputFieldTubeLength2'"/>
            <xsl:with-param name="key" select="'~P4Body5'"/>
            <xsl:with-param name="kind" select="'length'"/>
          </xsl:call-template>
        </div>
        <dl class="sizing-case">
          <xsl:variable name="stroke"><xsl:call-template name="number-text"><xsl:with-param name="text" select="$sys/Stroke_In/@Value"/></xsl:call-template></xsl:variable>
          <xsl:choose>
            <!-- A text refused as no number is shown as it came. -->
            <xsl:when test="string(number($stroke)) = 'NaN'">
              <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~ShopExport_9'"/></xsl:call-template></dt>
              <dd id="case-stroke"><xsl:value-of select="$sys/Stroke_In/@Value"/></dd>
            </xsl:when>
            <xsl:when test="$rotary">
              <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~P3RotHint2'"/></xsl:call-template></dt>
              <dd id="case-stroke"><xsl:value-of select="round($stroke * 180 div 3.141592653589793)"/>°</dd>
            </xsl:when>
            <xsl:otherwise>
              <dt><xsl:call-template name="text"><xsl:with-param name="key" select="'~ShopExport_9'"/></xsl:call-template></dt>
              <dd id="case-stroke"><xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="round($stroke * 10000) div 10"/></xsl:call-template> mm</dd>
            </xsl:otherwise>
          </xsl:choose>
          <dt><xsl:call-template name="t"><xsl:with-param name="key" select="'~P4Res11'"/></xsl:call-template></dt>
          <dd id="case-time"><xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="$sys/Time_In/@Value"/></xsl:call-template> s</dd>
          <dt><xsl:call-template name="t"><xsl:with-param name="key" select="'~P3Cyl4'"/></xsl:call-template></dt>
          <dd>
            <xsl:choose>
              <xsl:when test="$sys/Direction/@Value = '1'"><xsl:call-template name="t"><xsl:with-param name="key" select="'~P3Cyl5'"/></xsl:call-template></xsl:when>
              <xsl:otherwise><xsl:call-template name="t"><xsl:with-param name="key" select="'~P3Cyl6'"/></xsl:call-template></xsl:otherwise>
            </xsl:choose>
          </dd>
        </dl>
      </fieldset>

      <xsl:call-template name="components"/>

      <div class="actions">
        <button type="submit" id="simulate"><xsl:call-template name="t"><xsl:with-param name="key" select="'~P4Btn1'"/></xsl:call-template></button>
      </div>
    </form>
  </xsl:template>

  <!-- A number of the case shown in the user's unit: the value is the case
       as the sizing answered it, the page's field (its xQELSpin) gives the
       limits; the script writes the SI value into the unit the services read. -->
  <xsl:template name="number-field">
    <xsl:param name="id"/>
    <xsl:param name="unit"/>
    <xsl:param name="key"/>
    <xsl:param name="label"><xsl:call-template name="t"><xsl:with-param name="key" select="$key"/></xsl:call-template></xsl:param>
    <xsl:param name="kind"/>
    <!-- The key of the name the sizing's messages give the unit. -->
    <xsl:param name="nameKey"/>
    <xsl:variable name="spin" select="$app/xQELSpin[@Name = concat('xQELSpinEdit_', $id)]"/>
    <xsl:variable name="value" select="string($sys/*[local-name() = $unit]/@Value)"/>
    <div class="field">
      <label for="{$id}"><xsl:value-of select="$label"/>
        <xsl:text> (</xsl:text><span class="unit" data-kind="{$kind}"></span><xsl:text>)</xsl:text></label>
      <input id="{$id}" class="si-number" inputmode="decimal" autocomplete="off" required="required"
             data-kind="{$kind}" data-unit="{$unit}" data-si-value="{$value}" data-field="{$unit}">
        <xsl:attribute name="data-field-name">
          <xsl:call-template name="t"><xsl:with-param name="key" select="$nameKey"/></xsl:call-template>
        </xsl:attribute>
        <!-- A value the sizing refused is shown as it was sent, not as the number it reads as. -->
        <xsl:if test="$app/InputError/Message[@Field = $unit]"><xsl:attribute name="data-refused"/></xsl:if>
        <xsl:choose>
          <xsl:when test="$spin">
            <xsl:attribute name="data-min"><xsl:value-of select="$spin/ValueMin/@Value"/></xsl:attribute>
            <xsl:attribute name="data-max"><xsl:value-of select="$spin/ValueMax/@Value"/></xsl:attribute>
            <xsl:if test="$spin/SpinType/@Value = '1'"><xsl:attribute name="readonly">readonly</xsl:attribute></xsl:if>
          </xsl:when>
          <!-- The result page has no fields of its own: it checks against the
               main page's stored limits, so a value out of range is refused
               before it is sent and stays as the user typed it. -->
          <xsl:when test="$id = 'Pressure'">
            <xsl:variable name="stored">
              <xsl:choose>
                <xsl:when test="translate(substring-before(concat($sel/CylType/@Value, '-'), '-'), 'mlr', 'MLR') = 'MLR'">800000</xsl:when>
                <xsl:otherwise>1200000</xsl:otherwise>
              </xsl:choose>
            </xsl:variable>
            <!-- The drive takes no more than its own maximum. -->
            <xsl:variable name="driveText"><xsl:call-template name="number-text"><xsl:with-param name="text" select="string($app/DrivePressureMax[last()]/@Value)"/></xsl:call-template></xsl:variable>
            <xsl:variable name="drive" select="number($driveText)"/>
            <xsl:attribute name="data-min">300000</xsl:attribute>
            <xsl:attribute name="data-max">
              <xsl:choose>
                <xsl:when test="$drive &gt; 0 and $drive &lt; number($stored)"><xsl:value-of select="$drive"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="$stored"/></xsl:otherwise>
              </xsl:choose>
            </xsl:attribute>
          </xsl:when>
          <xsl:when test="$id = 'TubeLength1' or $id = 'TubeLength2'">
            <xsl:attribute name="data-min">0.1</xsl:attribute>
            <xsl:attribute name="data-max">20</xsl:attribute>
          </xsl:when>
          <xsl:when test="$id = 'Mass'">
            <xsl:attribute name="data-min">0</xsl:attribute>
            <xsl:attribute name="data-max">20000</xsl:attribute>
          </xsl:when>
        </xsl:choose>
      </input>
    </div>
  </xsl:template>

  <xsl:template name="component-row">
    <xsl:param name="key"/>
    <xsl:param name="label"><xsl:call-template name="t"><xsl:with-param name="key" select="$key"/></xsl:call-template></xsl:param>
    <xsl:param name="suffix" select="''"/>
    <xsl:param name="type"/>
    <xsl:param name="partNo"/>
    <xsl:param name="extra" select="''"/>
    <!-- The selection page of the component and what it needs beyond the case;
         a fitting is chosen on the page of its tube, which knows the end's thread. -->
    <xsl:param name="id" select="''"/>
    <xsl:param name="service" select="''"/>
    <xsl:param name="units" select="''"/>
    <!-- A component the drive may go without (the shock absorber): its row
         offers its selection also while none is chosen. -->
    <xsl:param name="optional" select="false()"/>
    <xsl:variable name="chosen" select="string($partNo) != ''"/>
    <xsl:if test="$chosen or $optional">
      <tr>
        <th scope="row">
          <xsl:if test="$id != ''"><xsl:attribute name="id"><xsl:value-of select="concat('row-', $id)"/></xsl:attribute></xsl:if>
          <xsl:value-of select="$label"/><xsl:value-of select="$suffix"/>
        </th>
        <td>
          <xsl:choose>
            <xsl:when test="$chosen"><xsl:value-of select="$type"/></xsl:when>
            <xsl:otherwise><xsl:call-template name="text"><xsl:with-param name="key" select="'~None'"/></xsl:call-template></xsl:otherwise>
          </xsl:choose>
        </td>
        <td>
          <xsl:if test="$chosen"><xsl:attribute name="class">partno</xsl:attribute></xsl:if>
          <xsl:value-of select="$partNo"/>
        </td>
        <td><xsl:copy-of select="$extra"/></td>
        <td class="change">
          <xsl:if test="$service != ''">
            <button type="submit" class="secondary" id="change-{$id}" aria-labelledby="change-{$id} row-{$id}"
                    data-service="{$service}" data-units="{$units}">
              <xsl:choose>
                <xsl:when test="$chosen"><xsl:call-template name="text"><xsl:with-param name="key" select="'~Change'"/></xsl:call-template></xsl:when>
                <xsl:otherwise><xsl:call-template name="text"><xsl:with-param name="key" select="'~Choose'"/></xsl:call-template></xsl:otherwise>
              </xsl:choose>
            </button>
          </xsl:if>
        </td>
      </tr>
    </xsl:if>
  </xsl:template>

  <!-- The page's text list has no key for the fittings: each is named after
       its tube line, as the tubes are ("~P4Body5", "~P4Body7"). -->
  <xsl:variable name="cylinderFittingLabel">
    <xsl:call-template name="text"><xsl:with-param name="key" select="'~FittingTubeCylinder'"/></xsl:call-template><xsl:text> </xsl:text>
  </xsl:variable>
  <xsl:variable name="supplyFittingLabel">
    <xsl:call-template name="text"><xsl:with-param name="key" select="'~FittingSupplyTube'"/></xsl:call-template><xsl:text> </xsl:text>
  </xsl:variable>

  <xsl:template name="components">
    <div class="table-wrap">
    <table class="grid sizing-components">
      <caption><xsl:call-template name="t"><xsl:with-param name="key" select="'~NavP4'"/></xsl:call-template></caption>
      <tbody>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body2'"/>
          <xsl:with-param name="type" select="$sel/CylType/@Value"/>
          <!-- A configured cylinder's entry also holds its postfix and stroke, which the type shows. -->
          <xsl:with-param name="partNo" select="substring-before(concat($sel/CylPartNo/@Value, ';'), ';')"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body3'"/>
          <xsl:with-param name="type" select="$sel/AbsorberType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/AbsorberPartNo/@Value"/>
          <xsl:with-param name="id" select="'absorber'"/>
          <xsl:with-param name="service" select="'DVWebAbsorber'"/>
          <!-- Every drive may take separate absorbers, unless it has its own built in. -->
          <xsl:with-param name="optional" select="string($app/AbsorbIntern[last()]/@Value) != 'TRUE'"/>
          <!-- How many of it the drive takes, as the report says it. -->
          <xsl:with-param name="extra">
            <xsl:if test="number($sel/AbsorberCount/@Value) &gt;= 2">
              <span id="absorber-count">x <xsl:value-of select="$sel/AbsorberCount/@Value"/></span>
            </xsl:if>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body4'"/>
          <xsl:with-param name="type" select="$sel/FlowValveType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/FlowValvePartNo/@Value"/>
          <xsl:with-param name="id" select="'fcvalve'"/>
          <xsl:with-param name="service" select="'DVWebFCValve'"/>
          <xsl:with-param name="extra">
            <span id="fc-setting"><xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="$setting"/></xsl:call-template>
              <xsl:choose>
                <xsl:when test="$turnMax = '-1'"><xsl:text> %</xsl:text></xsl:when>
                <xsl:otherwise><xsl:text> </xsl:text><xsl:call-template name="t"><xsl:with-param name="key" select="'~turns'"/></xsl:call-template></xsl:otherwise>
              </xsl:choose>
            </span>
          </xsl:with-param>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body6'"/>
          <xsl:with-param name="type" select="$sel/ValveType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/ValvePartNo/@Value"/>
          <xsl:with-param name="id" select="'valve'"/>
          <xsl:with-param name="service" select="'DVWebValveSelection'"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body11'"/>
          <xsl:with-param name="type" select="$sel/SilencerType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/SilencerPartNo/@Value"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body5'"/>
          <xsl:with-param name="type" select="$sel/Tube2Type/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube2PartNo/@Value"/>
          <xsl:with-param name="id" select="'tube2'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=CYLINDERV'"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="label" select="$cylinderFittingLabel"/>
          <xsl:with-param name="suffix" select="'1'"/>
          <xsl:with-param name="type" select="$sel/Tube2FittingLType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube2FittingL/@Value"/>
          <xsl:with-param name="id" select="'fitting2L'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=CYLINDERV'"/>
        </xsl:call-template>
        <!-- The fittings of a line are numbered as they are shown: the one at
             the far end is 1 when the near end has none. -->
        <xsl:call-template name="component-row">
          <xsl:with-param name="label" select="$cylinderFittingLabel"/>
          <xsl:with-param name="suffix" select="1 + number(string($sel/Tube2FittingL/@Value) != '')"/>
          <xsl:with-param name="type" select="$sel/Tube2FittingRType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube2FittingR/@Value"/>
          <xsl:with-param name="id" select="'fitting2R'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=CYLINDERV'"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="key" select="'~P4Body7'"/>
          <xsl:with-param name="type" select="$sel/Tube1Type/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube1PartNo/@Value"/>
          <xsl:with-param name="id" select="'tube1'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=VALVEV'"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="label" select="$supplyFittingLabel"/>
          <xsl:with-param name="suffix" select="'1'"/>
          <xsl:with-param name="type" select="$sel/Tube1FittingLType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube1FittingL/@Value"/>
          <xsl:with-param name="id" select="'fitting1L'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=VALVEV'"/>
        </xsl:call-template>
        <xsl:call-template name="component-row">
          <xsl:with-param name="label" select="$supplyFittingLabel"/>
          <xsl:with-param name="suffix" select="1 + number(string($sel/Tube1FittingL/@Value) != '')"/>
          <xsl:with-param name="type" select="$sel/Tube1FittingRType/@Value"/>
          <xsl:with-param name="partNo" select="$sel/Tube1FittingR/@Value"/>
          <xsl:with-param name="id" select="'fitting1R'"/>
          <xsl:with-param name="service" select="'DVWebTube'"/>
          <xsl:with-param name="units" select="'WhichTube=VALVEV'"/>
        </xsl:call-template>
      </tbody>
    </table>
    </div>
  </xsl:template>

  <xsl:template name="result-row">
    <xsl:param name="key"/>
    <xsl:param name="name"/>
    <xsl:param name="unit"/>
    <xsl:variable name="v" select="string($result/*[local-name() = $name]/@Value)"/>
    <xsl:if test="$v != ''">
      <dt><xsl:call-template name="t"><xsl:with-param name="key" select="$key"/></xsl:call-template></dt>
      <dd id="result-{$name}"><xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="$v"/></xsl:call-template><xsl:text> </xsl:text><xsl:value-of select="$unit"/></dd>
    </xsl:if>
  </xsl:template>

  <xsl:template name="results">
    <!-- A run without figures: no engine answered (the remote one is away). -->
    <xsl:if test="$result and string($result/TotalPosTime/@Value) = ''">
      <p class="form-message error" role="alert" id="no-engine-answer">
        <xsl:call-template name="t"><xsl:with-param name="key" select="'~Error_NoResponse'"/></xsl:call-template>
      </p>
    </xsl:if>
    <xsl:if test="string($result/TotalPosTime/@Value) != ''">
      <section class="sizing-results" aria-labelledby="results-heading">
        <h2 id="results-heading"><xsl:call-template name="t"><xsl:with-param name="key" select="'~SimulationResults'"/></xsl:call-template></h2>
        <dl class="sizing-values">
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res1'"/><xsl:with-param name="name" select="'TotalPosTime'"/><xsl:with-param name="unit" select="'s'"/></xsl:call-template>
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res2'"/><xsl:with-param name="name" select="'AverageSpeed'"/><xsl:with-param name="unit" select="$speedUnit"/></xsl:call-template>
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res4'"/><xsl:with-param name="name" select="'MaxSpeed'"/><xsl:with-param name="unit" select="$speedUnit"/></xsl:call-template>
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res3'"/><xsl:with-param name="name" select="'EmpactSpeed'"/><xsl:with-param name="unit" select="$speedUnit"/></xsl:call-template>
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res5'"/><xsl:with-param name="name" select="'EmpactEnergy'"/><xsl:with-param name="unit" select="'J'"/></xsl:call-template>
          <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res7'"/><xsl:with-param name="name" select="'AirConsumption'"/><xsl:with-param name="unit" select="'l'"/></xsl:call-template>
          <!-- A cushioning without a setting (a self-adjusting one answers 0) has no row, as in the report. -->
          <xsl:variable name="cushionSetting"><xsl:call-template name="number-text"><xsl:with-param name="text" select="$result/QQRSetting/@Value"/></xsl:call-template></xsl:variable>
          <xsl:if test="$app/QQRST/@Value = 'TRUE' and number($cushionSetting) != 0">
            <xsl:call-template name="result-row"><xsl:with-param name="key" select="'~P4Res8'"/><xsl:with-param name="name" select="'QQRSetting'"/><xsl:with-param name="unit" select="'%'"/></xsl:call-template>
          </xsl:if>
        </dl>
        <div class="sizing-charts">
          <xsl:call-template name="chart"><xsl:with-param name="id" select="'Lalala'"/><xsl:with-param name="key" select="'~X_Vcurves'"/><xsl:with-param name="w" select="260"/></xsl:call-template>
          <xsl:call-template name="chart"><xsl:with-param name="id" select="'Hahaha'"/><xsl:with-param name="key" select="'~P_curves'"/><xsl:with-param name="w" select="245"/></xsl:call-template>
          <xsl:call-template name="chart"><xsl:with-param name="id" select="'Kakaka'"/><xsl:with-param name="key" select="'~A_curves'"/><xsl:with-param name="w" select="245"/></xsl:call-template>
        </div>
        <p class="hint"><xsl:call-template name="t"><xsl:with-param name="key" select="'~P4Hint2'"/></xsl:call-template></p>
        <xsl:call-template name="case-outputs"/>
      </section>
    </xsl:if>
  </xsl:template>

  <!-- The script sets the image's address from the case of the form; the
       link shows the chart enlarged. -->
  <xsl:template name="chart">
    <xsl:param name="id"/>
    <xsl:param name="key"/>
    <xsl:param name="w"/>
    <xsl:variable name="caption"><xsl:call-template name="t"><xsl:with-param name="key" select="$key"/></xsl:call-template></xsl:variable>
    <figure class="sizing-chart">
      <a class="chart-link" data-chart="{$id}" href="#">
        <img class="chart" data-chart="{$id}" width="{$w}" height="150" alt="{$caption}"/>
      </a>
      <figcaption><xsl:value-of select="$caption"/></figcaption>
    </figure>
  </xsl:template>

  <!-- The notes the sizing chose (their keys follow the page's list). -->
  <xsl:template name="messages">
    <xsl:variable name="notes" select="$app/XMLString[starts-with(@Name, '~P4Mess') or starts-with(@Name, '~P4Err')]"/>
    <xsl:if test="$notes">
      <section class="sizing-messages" aria-labelledby="notes-heading">
        <h2 id="notes-heading"><xsl:call-template name="t"><xsl:with-param name="key" select="'~PreHint'"/></xsl:call-template></h2>
        <ul>
          <xsl:for-each select="$notes">
            <li data-key="{@Name}"><xsl:value-of select="@Value"/></li>
          </xsl:for-each>
        </ul>
      </section>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
