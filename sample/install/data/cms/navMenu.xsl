<?xml version="1.0" encoding="UTF-8"?>
<!-- Turns one part of a menu file into an HTML fragment: a list of links.
     Nodes marked visible="false" are left out unless the shop is asked for. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" omit-xml-declaration="yes"/>
  <xsl:param name="rdeXmlID"/>
  <xsl:param name="showFirstLevel" select="'on'"/>
  <xsl:param name="showDTN" select="'off'"/>
  <xsl:param name="visible"/>
  <xsl:param name="loggedIn" select="'false'"/>
  <xsl:param name="username"/>
  <xsl:param name="country"/>
  <xsl:param name="language"/>
  <xsl:template match="/">
    <xsl:choose>
      <xsl:when test="$showDTN = 'on'">
        <ul class="cms-menu cms-shop">
          <xsl:apply-templates select="//navNode[@id = $rdeXmlID]" mode="item"/>
        </ul>
      </xsl:when>
      <xsl:otherwise>
        <ul class="cms-menu">
          <xsl:apply-templates select="*/navNode[not(@visible = 'false')]" mode="item"/>
          <xsl:if test="name(*) = 'genericMenu' and $loggedIn = 'true'">
            <li class="cms-user"><xsl:value-of select="$username"/></li>
          </xsl:if>
        </ul>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template match="navNode" mode="item">
    <li>
      <a href="{@href}"><xsl:value-of select="@title"/></a>
      <xsl:if test="navNode[not(@visible = 'false')] and $showFirstLevel = 'on'">
        <ul>
          <xsl:apply-templates select="navNode[not(@visible = 'false')]" mode="item"/>
        </ul>
      </xsl:if>
    </li>
  </xsl:template>
</xsl:stylesheet>
