<?xml version="1.0" encoding="UTF-8"?>
<!--
  The frame of the engineering tools' pages that services render (overview,
  friction table, mass calculator) over the catalog's page frame: the header
  with the link back (to the tools' overview, or the catalogue from the
  overview), the page's content in main.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <?xqel-texts ~EngineeringToolsHeading?>
  <xsl:include href="../xQELPage.xsl"/>

  <xsl:template name="engineering-page">
    <xsl:param name="title"/>
    <xsl:param name="id"/>
    <xsl:param name="script" select="''"/>
    <!-- A script the page's script uses, loaded before it. -->
    <xsl:param name="library" select="''"/>
    <xsl:param name="overview" select="false()"/>
    <!-- This page's address ending in "xL=", so that the language switch stays here. -->
    <xsl:param name="languageLink"/>
    <xsl:param name="content"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="script" select="$script"/>
        <xsl:with-param name="library" select="$library"/>
      </xsl:call-template>
      <body>
        <xsl:choose>
          <xsl:when test="$overview">
            <xsl:call-template name="page-header">
              <xsl:with-param name="languageLink" select="$languageLink"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="page-header">
              <xsl:with-param name="back" select="'xQEL.asp?xR=QEL3WebEngineeringOverviewV1'"/>
              <xsl:with-param name="languageLink" select="$languageLink"/>
              <xsl:with-param name="backText">
                <xsl:call-template name="text"><xsl:with-param name="key" select="'~EngineeringToolsHeading'"/></xsl:call-template>
              </xsl:with-param>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
        <main id="{$id}" class="wide">
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:copy-of select="$content"/>
        </main>
        <xsl:call-template name="page-footer"/>
      </body>
    </html>
  </xsl:template>

  <!-- A number text of the tables ("." as decimal point) with the user's
       decimal separator. -->
  <xsl:template name="local-number">
    <xsl:param name="value"/>
    <xsl:variable name="sep" select="string($app/DecSep/@Value)"/>
    <xsl:choose>
      <xsl:when test="$sep != '' and $sep != '.'"><xsl:value-of select="translate($value, '.', $sep)"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$value"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
