<?xml version="1.0" encoding="UTF-8"?>
<!--
  The steps of the handling-system enquiry share this: the answers given so
  far travel in the hidden inputNames/inputValues, each step adds its own
  fields and posts them with the next step number. "answer" is an input
  whose value is the answer given before.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:include href="../UserPages/UserPages.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template name="answer">
    <xsl:param name="name"/>
    <xsl:param name="key"/>
    <p class="field">
      <label for="{$name}"><xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template></label>
      <input id="{$name}" type="text" data-answer="{$name}" value="{$app/*[name() = $name]/@Value}"/>
    </p>
  </xsl:template>

  <!-- step: the step this form leads to; fields: the step's answers. -->
  <xsl:template name="enquiry-step">
    <xsl:param name="titleKey"/>
    <xsl:param name="next"/>
    <xsl:param name="back" select="''"/>
    <xsl:param name="fields"/>
    <xsl:variable name="title">
      <xsl:call-template name="text"><xsl:with-param name="key" select="$titleKey"/></xsl:call-template>
    </xsl:variable>
    <xsl:call-template name="page">
      <xsl:with-param name="title" select="$title"/>
      <xsl:with-param name="id" select="'enquiry'"/>
      <xsl:with-param name="content">
        <p class="enquiry-part">
          <xsl:value-of select="concat($app/PartNo/@Value, ' ', $app/PartType/@Value, ' ', $app/PartDesignation/@Value)"/>
        </p>
        <form id="enquiry-form" method="post" action="xQEL.asp">
          <input type="hidden" name="xR" value="QEL3WebOrderByFaxV1"/>
          <input type="hidden" name="CurrentCheck" value="{$next}"/>
          <input type="hidden" name="inputNames" value="{$app/inputNames/@Value}"/>
          <input type="hidden" name="inputValues" value="{$app/inputValues/@Value}"/>
          <input type="hidden" name="PartNo" value="{$app/PartNo/@Value}"/>
          <input type="hidden" name="PartType" value="{$app/PartType/@Value}"/>
          <input type="hidden" name="PartDesignation" value="{$app/PartDesignation/@Value}"/>
          <xsl:copy-of select="$fields"/>
          <p class="actions">
            <xsl:if test="$back != ''">
              <button type="submit" class="secondary" data-step="{$back}">
                <xsl:call-template name="text"><xsl:with-param name="key" select="'~Zurueck'"/></xsl:call-template>
              </button>
            </xsl:if>
            <button type="submit" data-step="{$next}">
              <xsl:call-template name="text"><xsl:with-param name="key" select="'~Continue'"/></xsl:call-template>
            </button>
          </p>
        </form>
        <script src="js/enquiry.js" defer="defer"></script>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
