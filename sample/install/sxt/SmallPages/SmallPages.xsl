<?xml version="1.0" encoding="UTF-8"?>
<!--
  The frame of the small catalog pages (system information, online gate,
  TRL node list, group hints, web-client host) over the catalog's page
  frame: the header with the link back, the page's content in main.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:include href="../xQELPage.xsl"/>

  <xsl:template name="small-page">
    <xsl:param name="title"/>
    <xsl:param name="id"/>
    <xsl:param name="wide" select="false()"/>
    <xsl:param name="refresh" select="''"/>
    <xsl:param name="script" select="''"/>
    <xsl:param name="content"/>
    <!-- The language switch leads to the address the browser shows (xQELPage.xsl). -->
    <xsl:param name="languageHere" select="false()"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="refresh" select="$refresh"/>
        <xsl:with-param name="script" select="$script"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="page-header">
          <xsl:with-param name="languageHere" select="$languageHere"/>
        </xsl:call-template>
        <main id="{$id}">
          <xsl:if test="$wide"><xsl:attribute name="class">wide</xsl:attribute></xsl:if>
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:copy-of select="$content"/>
        </main>
        <xsl:call-template name="page-footer"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
