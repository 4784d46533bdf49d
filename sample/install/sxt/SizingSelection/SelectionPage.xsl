<?xml version="1.0" encoding="UTF-8"?>
<!--
  What the component selection pages of the sizing share (valve, tube,
  fitting, flow-control valve, shock absorber):
  - "selection-page": the page with its heading, why a case was refused
    (Sizing/InputErrors.xsl) and the link back;
  - "case-fields": the sizing case as plain hidden units (system parameters,
    chosen parts, common units), so every form of the page carries it on;
    "except" names units (";name;") a form sends itself;
  - "back-form": back to the main sizing page without a change;
  - "pager": the page buttons of the list (they belong to the filter form);
  - "list": the shown rows as a table whose first column chooses one part;
  - "fitting-end": the name of a tube line's end, where its fitting sits.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <?xqel-texts ~DriveKind ~FittingCylinder ~FittingSupply?>
  <xsl:include href="../xQELPage.xsl"/>
  <xsl:include href="../Sizing/Numbers.xsl"/>
  <xsl:include href="../Sizing/InputErrors.xsl"/>

  <xsl:variable name="sys" select="$app/SysPar[1]"/>
  <xsl:variable name="sel" select="$app/SelectedComponents[1]"/>
  <xsl:variable name="pdc" select="$app/PageDisplayControl[1]"/>
  <xsl:variable name="self" select="string($app/SenderServiceName[last()]/@Value)"/>
  <xsl:variable name="kind">
    <xsl:choose>
      <xsl:when test="string($app/CylinderType[1]/@Value) != ''"><xsl:value-of select="$app/CylinderType[1]/@Value"/></xsl:when>
      <xsl:otherwise>Double</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="rows" select="$app/xQELDataset[@Name = 'ReturnData']/DATAPACKET/ROWDATA/ROW"/>

  <xsl:template name="t">
    <xsl:param name="key"/>
    <xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template>
  </xsl:template>

  <xsl:template name="selection-page">
    <xsl:param name="id"/>
    <xsl:param name="titleKey"/>
    <xsl:param name="title"><xsl:call-template name="t"><xsl:with-param name="key" select="$titleKey"/></xsl:call-template></xsl:param>
    <xsl:param name="content"/>
    <!-- A script of the page's own, when it has one, and those it uses. -->
    <xsl:param name="script"/>
    <xsl:param name="library"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="concat($title, ' – ', $app/Title[last()]/@Value)"/>
        <xsl:with-param name="script" select="$script"/>
        <xsl:with-param name="library" select="$library"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="page-header">
          <xsl:with-param name="back" select="'xQEL.asp?xR=DVWebCategory'"/>
          <!-- The language switch keeps the user on this page with the case. -->
          <xsl:with-param name="languageHere" select="true()"/>
          <!-- Not every selection's text list holds the key of the link back. -->
          <xsl:with-param name="backText">
            <xsl:choose>
              <xsl:when test="$app/XMLString[@Name = '~NavP0']"><xsl:call-template name="t"><xsl:with-param name="key" select="'~NavP0'"/></xsl:call-template></xsl:when>
              <xsl:otherwise><xsl:call-template name="text"><xsl:with-param name="key" select="'~DriveKind'"/></xsl:call-template></xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
        <main id="{$id}" class="wide sizing-selection">
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:for-each select="$app/SysPar/ParameterError/Message">
            <p class="form-message error" role="alert"><xsl:value-of select="@Value"/></p>
          </xsl:for-each>
          <!-- A case the sizing refuses: why, field by field, and the way back
               to the main page; no list is made from it. When only the
               page's own fields (xQELSpinEdit_...) are refused, its form stays
               with them as they were typed, to be mended there. -->
          <xsl:call-template name="input-errors"/>
          <xsl:choose>
            <xsl:when test="$app/InputError/Message[not(starts-with(@Field, 'xQELSpinEdit_'))]">
              <xsl:call-template name="back-form"/>
            </xsl:when>
            <xsl:otherwise><xsl:copy-of select="$content"/></xsl:otherwise>
          </xsl:choose>
        </main>
        <xsl:call-template name="page-footer"/>
      </body>
    </html>
  </xsl:template>

  <!-- Where a fitting of a tube line sits: every line ends at the valve on
       its right; the tube to the cylinder ("CYLINDERV") starts at the
       cylinder (its flow-control valve, when it has one), the supply tube at
       the supply. -->
  <xsl:template name="fitting-end">
    <xsl:param name="line" select="string($sel/WhichTube/@Value)"/>
    <xsl:param name="end"/>
    <xsl:choose>
      <xsl:when test="$line = 'CYLINDERV' and $end = 'L'">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~FittingCylinder'"/></xsl:call-template>
      </xsl:when>
      <xsl:when test="$line != 'CYLINDERV' and $end = 'L'">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~FittingSupply'"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:call-template name="t"><xsl:with-param name="key" select="'~TubFType'"/></xsl:call-template></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="hidden">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <input type="hidden" name="{$name}" value="{$value}"/>
  </xsl:template>

  <xsl:template name="case-fields">
    <xsl:param name="except" select="''"/>
    <input type="hidden" name="WebCylinderType" value="{$kind}"/>
    <xsl:for-each select="$sys/*[@Value and not(contains($except, concat(';', local-name(), ';')))]
                          | $sel/*[@Value and not(contains($except, concat(';', local-name(), ';')))]">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
    <xsl:for-each select="($app/WithFCValve | $app/FCValveSetting | $app/QQRSetting | $app/DVTreeNodeID
                           | $app/DVCylPartNo)[not(contains($except, concat(';', local-name(), ';')))]">
      <input type="hidden" name="{local-name()}" value="{@Value}"/>
    </xsl:for-each>
  </xsl:template>

  <!-- Back to the main page with the case as it was. -->
  <xsl:template name="back-form">
    <form class="sizing-back" method="get" action="xQEL.asp">
      <input type="hidden" name="xR" value="DVWebMainControl"/>
      <input type="hidden" name="SenderServiceName" value="DVWebMainControl"/>
      <input type="hidden" name="Reselection" value="TRUE"/>
      <xsl:call-template name="case-fields"/>
      <button type="submit" class="secondary"><xsl:call-template name="t"><xsl:with-param name="key" select="'~Zurueck'"/></xsl:call-template></button>
    </form>
  </xsl:template>

  <!-- The form that takes a chosen part to the main page, which sizes and
       simulates the drive with it. -->
  <xsl:template name="choose-form-start">
    <xsl:param name="id"/>
    <xsl:param name="except"/>
    <input type="hidden" name="xR" value="DVWebMainControl"/>
    <input type="hidden" name="SenderServiceName" value="{$self}"/>
    <input type="hidden" name="Reselection" value="TRUE"/>
    <input type="hidden" name="NeedSimulation" value="TRUE"/>
    <xsl:call-template name="case-fields"><xsl:with-param name="except" select="$except"/></xsl:call-template>
  </xsl:template>

  <xsl:template name="pager">
    <xsl:variable name="pages" select="number($app/ViewParts[1]/@Value)"/>
    <xsl:variable name="page" select="number($app/ViewPart[1]/@Value)"/>
    <p class="result-count">
      <xsl:call-template name="t"><xsl:with-param name="key" select="'~GefundeneEintraege'"/></xsl:call-template>
      <xsl:text>: </xsl:text><span id="record-count"><xsl:value-of select="$app/RecordCount[1]/@Value"/></span>
    </p>
    <xsl:if test="$pages &gt; 1">
      <nav class="pager" aria-label="pages">
        <xsl:if test="$page &gt; 1">
          <button type="submit" name="ViewPart" value="{$page - 1}" class="secondary">
            <xsl:call-template name="t"><xsl:with-param name="key" select="'~ZuVorigerSeiteWechseln'"/></xsl:call-template>
          </button>
        </xsl:if>
        <span class="pager-current"><span id="view-part"><xsl:value-of select="$page"/></span> / <xsl:value-of select="$pages"/></span>
        <xsl:if test="$page &lt; $pages">
          <button type="submit" name="ViewPart" value="{$page + 1}" id="next-page" class="secondary">
            <xsl:call-template name="t"><xsl:with-param name="key" select="'~ZuNaechsterSeiteWechseln'"/></xsl:call-template>
          </button>
        </xsl:if>
      </nav>
    </xsl:if>
    <input type="hidden" name="MaxView" value="{$app/MaxView[1]/@Value}"/>
  </xsl:template>

  <!-- A select of the values a filter can take, "-ALL-" first. -->
  <xsl:template name="value-select">
    <xsl:param name="name"/>
    <xsl:param name="labelKey"/>
    <xsl:param name="values"/>
    <xsl:param name="current"/>
    <div class="field">
      <label for="{$name}"><xsl:call-template name="t"><xsl:with-param name="key" select="$labelKey"/></xsl:call-template></label>
      <select id="{$name}" name="{$name}">
        <option value="-ALL-">
          <xsl:if test="$current = '-ALL-' or $current = ''"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
          <xsl:text>–</xsl:text>
        </option>
        <xsl:for-each select="$values">
          <option value="{@Value}">
            <xsl:if test="@Value = $current"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
            <xsl:value-of select="@Value"/>
          </option>
        </xsl:for-each>
      </select>
    </div>
  </xsl:template>

  <!-- A property filter of three states: "ON" checked, "EOFF" free, "DOFF"
       fixed off (no listed part has it). Unchecked, the hidden state after
       the box is sent. -->
  <xsl:template name="state-box">
    <xsl:param name="name"/>
    <xsl:param name="labelKey"/>
    <xsl:param name="state"/>
    <xsl:param name="on" select="'ON'"/>
    <xsl:param name="off" select="'EOFF'"/>
    <xsl:variable name="fixed" select="starts-with($state, 'D')"/>
    <div class="field checkbox">
      <label>
        <input type="checkbox" id="{$name}" name="{$name}" value="{$on}">
          <xsl:if test="$state = 'ON' or $state = 'EON' or $state = 'DON'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
          <xsl:if test="$fixed"><xsl:attribute name="disabled">disabled</xsl:attribute></xsl:if>
        </input>
        <xsl:text> </xsl:text><xsl:call-template name="t"><xsl:with-param name="key" select="$labelKey"/></xsl:call-template>
      </label>
      <xsl:choose>
        <xsl:when test="$fixed"><input type="hidden" name="{$name}" value="{$state}"/></xsl:when>
        <xsl:otherwise><input type="hidden" name="{$name}" value="{$off}"/></xsl:otherwise>
      </xsl:choose>
    </div>
  </xsl:template>

  <!-- The shown rows; the radio of a row names the part (choice), the first
       row's radio is checked when no row holds the current part. -->
  <xsl:template name="list">
    <xsl:param name="choice"/>
    <xsl:param name="key" select="'PARTNO_'"/>
    <xsl:param name="type" select="'TYPE_'"/>
    <xsl:param name="current"/>
    <xsl:param name="form"/>
    <xsl:param name="columns"/><!-- attribute names, each followed by ";" -->
    <xsl:param name="headers"/>
    <xsl:variable name="hasCurrent" select="$rows[@*[local-name() = $key] = $current]"/>
    <div class="table-wrap">
      <table class="grid selection-list" id="selection-list">
        <thead>
          <tr>
            <th scope="col"><span class="visually-hidden">✓</span></th>
            <th scope="col"><xsl:call-template name="t"><xsl:with-param name="key" select="'~GridTeileNr'"/></xsl:call-template></th>
            <th scope="col"><xsl:call-template name="t"><xsl:with-param name="key" select="'~GridTyp'"/></xsl:call-template></th>
            <xsl:copy-of select="$headers"/>
          </tr>
        </thead>
        <tbody>
          <xsl:for-each select="$rows">
            <xsl:variable name="partNo" select="string(@*[local-name() = $key])"/>
            <tr>
              <xsl:if test="$partNo = $current"><xsl:attribute name="class">current</xsl:attribute></xsl:if>
              <td>
                <input type="radio" name="{$choice}" value="{$partNo}" id="pick-{$partNo}" form="{$form}">
                  <xsl:if test="$partNo = $current or (not($hasCurrent) and position() = 1)">
                    <xsl:attribute name="checked">checked</xsl:attribute>
                  </xsl:if>
                </input>
              </td>
              <td class="partno"><label for="pick-{$partNo}"><xsl:value-of select="$partNo"/></label></td>
              <td><xsl:value-of select="@*[local-name() = $type]"/></td>
              <xsl:call-template name="cells"><xsl:with-param name="columns" select="$columns"/></xsl:call-template>
            </tr>
          </xsl:for-each>
        </tbody>
      </table>
    </div>
  </xsl:template>

  <!-- One cell per attribute named in columns ("A;B;"), of the context row;
       a number with the user's decimal mark and without an exponent
       ("1e+05" J/h is shown 100000), any other text as it is. -->
  <xsl:template name="cells">
    <xsl:param name="columns"/>
    <xsl:if test="contains($columns, ';')">
      <xsl:variable name="name" select="substring-before($columns, ';')"/>
      <td><xsl:call-template name="shown-decimal"><xsl:with-param name="value" select="string(@*[local-name() = $name])"/></xsl:call-template></td>
      <xsl:call-template name="cells"><xsl:with-param name="columns" select="substring-after($columns, ';')"/></xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
