<?xml version="1.0" encoding="UTF-8"?>
<!--
  The frame of the user's pages (profile settings, profile texts, portal
  login, user administration) over the catalog's page frame: the login
  pages' helpers, the header with the link back and who is logged in, the
  page's content in main. The pages work without script.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:include href="../QEL3WebLoginV1/LoginCommon.xsl"/>

  <xsl:template name="page">
    <xsl:param name="title"/>
    <xsl:param name="id"/>
    <xsl:param name="wide" select="false()"/>
    <xsl:param name="refresh" select="''"/>
    <xsl:param name="content"/>
    <!-- This page's address ending in "xL=" (the main screen when empty). -->
    <xsl:param name="languageLink" select="''"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="page-head">
        <xsl:with-param name="title" select="$title"/>
        <xsl:with-param name="refresh" select="$refresh"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="page-header">
          <xsl:with-param name="loginLink" select="'xQEL.asp?xR=QEL3WebLoginV1'"/>
          <xsl:with-param name="languageLink" select="$languageLink"/>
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
